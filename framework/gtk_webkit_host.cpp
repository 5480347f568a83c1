// The window host on GTK 3 and WebKitGTK 4.1: the one window of the
// configuration, the page served from the asset table on our own scheme, the
// bridge's message handler, event delivery and WebDriver automation. This is
// the only file that includes the toolkit.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/system_error.h"
#include "framework/canvas_drawing.h"
#include "framework/delivery_batch.h"
#include "framework/host.h"
#include "framework/message_reader.h"
#include "framework/relay.h"
#include "framework/reply_codec.h"
#include "framework/script_heap.h"

namespace framework {
namespace {

// Runs `fn` on the main thread: at once when called there, otherwise from
// an idle source of the default context, in the order of the calls.
void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The folder where the web view keeps its data, inside the per-user local
// application data directory; the page relies on that directory existing
// once the window runs.
std::string web_view_data_dir(const std::filesystem::path& data_dir, const std::string& identifier) {
  if (!data_dir.empty()) return (data_dir / "EBWebView").string();
  gchar* dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), "EBWebView", nullptr);
  std::string out(dir);
  g_free(dir);
  return out;
}

// The application's name on the session bus: the identifier with what a bus
// name cannot hold replaced, below a prefix of our own, since the
// identifier alone has no dot ("QV-JVX-Analyzer" gives
// "local.qvjvx.QV-JVX-Analyzer").
std::string application_id(const std::string& identifier) {
  std::string id = "local.qvjvx.";
  for (const char c : identifier) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    id.push_back(allowed ? c : '_');
  }
  return id;
}

// The GL renderer of the display's EGL, at the end of this file.
std::optional<std::string> display_gl_renderer();

// Chooses the canvas drawing for the display's renderer (or the variable),
// says so in one line on standard error and applies it to the view's
// settings.
void set_canvas_drawing(WebKitSettings* settings) {
  const CanvasDrawingChoice choice =
      choose_canvas_drawing(std::getenv(kCanvasGlVariable), display_gl_renderer());
  std::fprintf(stderr, "%s\n", canvas_drawing_line(choice).c_str());
  if (choice.drawing == CanvasDrawing::kWebViewDefaults) return;
  // Without compositing the page draws in one pass on the CPU; measured on
  // llvmpipe, every step of the charts came on screen in about half the
  // time, and sooner than with only the canvas's GL drawing turned off.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The page needs no network at all: it is served from our own scheme, the
// updater fetches natively and the manual opens in the user's browser. So
// every connection the web view's network layer would open (requests,
// sockets, media, connection hints) goes to a proxy at the limited
// broadcast address, to which the kernel refuses a TCP connection before
// any packet leaves and where nothing can listen, with no host exempt. The
// page's content policy stays the first guard; this one holds whatever the
// policy misses, and script in the page cannot change a session's proxy.
constexpr const char* kProxyToNowhere = "http://255.255.255.255:9";

void keep_off_the_network(WebKitWebsiteDataManager* data) {
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kProxyToNowhere, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

// Link hints that act beside the proxy: a name lookup for a DNS prefetch
// asks the system's resolver and so would carry a name past any proxy, and
// a preconnect would still dial the proxy. Both are off in the engine.
void turn_off_link_hints(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string id = webkit_feature_get_identifier(feature);
    if (id == "LinkDNSPrefetch" || id == "LinkPreconnect" || id == "LinkPrefetch" ||
        id == "LinkPreconnectEarlyHints")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The window host shows the first configured window (the configuration
// lists one).
class GtkHost final : public Host {
 public:
  GtkHost(ApplicationContext context, Builder::Parts parts)
      : Host(std::move(context), parts.events), parts_(std::move(parts)) {
    window_config_ = context_.config.windows.front();
    bridge_ = make_bridge(context_, parts_, [this](std::string_view label) { return window_info(label); });
    reader_ = std::make_unique<MessageReader>(*bridge_, post_to_main);
  }

  ~GtkHost() override {
    reader_.reset();
    events_->set_sink(nullptr);
    if (delivery_timer_ != 0) g_source_remove(delivery_timer_);
    if (view_) g_object_unref(view_);
    if (web_context_) g_object_unref(web_context_);
    if (application_) g_object_unref(application_);
  }

  int run() override {
    // A window test drives its own instance beside others.
    if (!parts_.options.automation) {
      if (auto shown = show_running_instance()) return *shown;
    }
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkHost*>(self)->ready();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    events_->set_sink(nullptr);
    return status_;
  }

  void exit(int status) override {
    post_to_main([this, status] {
      status_ = status;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  void release_single_instance() override {
    GDBusConnection* bus =
        application_ ? g_application_get_dbus_connection(G_APPLICATION(application_)) : nullptr;
    if (!bus) return;
    // Synchronously: the program started next must find the name free.
    const std::string id = application_id(context_.config.identifier);
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (answer) g_variant_unref(answer);
  }

 private:
  // One instance per user: the first start takes the application's name on
  // the user's session bus, a later one asks that instance to bring its
  // window to the front and ends with the status given here. nullopt: this
  // start is the instance (or, without a session bus, runs on its own, as
  // it would have anyway).
  std::optional<int> show_running_instance() {
    const std::string id = application_id(context_.config.identifier);
    application_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
      std::fprintf(stderr, "Cannot look for a running instance, starting a new one: %s\n", error->message);
      g_error_free(error);
      return std::nullopt;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application_))) return std::nullopt;
    std::fprintf(stderr, "QV-JVX-Analyzer is running already: its window comes to the front\n");
    // Runs the activation on the running instance and waits until it is sent.
    return g_application_run(G_APPLICATION(application_), 0, nullptr);
  }

  // Another start asked for the window (the loop of this instance delivers
  // the request; before the window exists there is nothing to raise).
  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    if (self->window_) gtk_window_present(GTK_WINDOW(self->window_));
  }

  // The loop's first step: the window, the page and then the setup hook,
  // so the state is in place before the page can make its first call.
  void ready() {
    if (auto status = create_window(); !status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
      status_ = 1;
      gtk_main_quit();
      return;
    }
    if (parts_.setup) parts_.setup(*this);
  }

  base::Status create_window() {
    if (auto made = make_web_context(); !made) return made;
    serve_own_scheme();
    if (parts_.options.automation) allow_automation();
    make_view(relay_content());
    deliver_events_to_view();
    set_default_icon();
    open_window();
    return {};
  }

  // The web view's context, its data and cache in a folder of our own,
  // kept off the network.
  base::Status make_web_context() {
    std::string data_dir = web_view_data_dir(parts_.data_dir, context_.config.identifier);
    if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0) {
      return base::fail("cannot create " + data_dir + ": " + base::system_error_text(errno));
    }
    gchar* cache_dir = g_build_filename(data_dir.c_str(), "cache", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr);
    g_free(cache_dir);
    keep_off_the_network(data);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return {};
  }

  // The page's own content, served from the asset table on our scheme.
  void serve_own_scheme() {
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(
        web_context_, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkHost*>(self)->serve(request); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  void allow_automation() {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // The relay in its own script world of the top frame, and the message
  // handler it alone can reach.
  WebKitUserContentManager* relay_content() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string world(kBridgeWorld);
    const std::string handler(kMessageHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           world.c_str());
    g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_message), this);
    const std::string relay(relay_script());
    WebKitUserScript* script = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
  }

  // The view over `content` (which it takes), its settings and the signals
  // that keep it on our own pages.
  void make_view(WebKitUserContentManager* content) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                         "user-content-manager", content, "is-controlled-by-automation",
                                         parts_.options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_ref_sink(view_);
    set_canvas_drawing(webkit_web_view_get_settings(view_));
    turn_off_link_hints(webkit_web_view_get_settings(view_));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  }

  void deliver_events_to_view() {
    events_->set_sink([this](std::string delivery) {
      if (deliveries_.add(std::move(delivery))) post_to_main([this] { schedule_deliveries(); });
    });
  }

  void set_default_icon() {
    const Icon& icon = context_.default_icon;
    if (icon.width == 0 || icon.rgba.size() != icon.width * icon.height * 4) return;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  // The window around the view, sized for the screen, showing the page.
  void open_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), window_config_.title.c_str());
    const WindowSize size = size_on_screen(window_config_);
    gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

    const std::string uri = std::string(kScheme) + "://localhost/" + window_config_.url;
    webkit_web_view_load_uri(view_, uri.c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  // The configured size, fitted to the work area of the monitor the window
  // opens on (the primary one, else the first).
  static WindowSize size_on_screen(const WindowConfig& config) {
    const WindowSize configured{static_cast<int>(config.width), static_cast<int>(config.height)};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return configured;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return configured;
    GdkRectangle work_area{};
    GdkRectangle screen{};
    gdk_monitor_get_workarea(monitor, &work_area);
    gdk_monitor_get_geometry(monitor, &screen);
    return fitted_window_size(configured, {work_area.width, work_area.height}, {screen.width, screen.height});
  }

  bool page_is_local() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && is_own_uri(uri);
  }

  WindowInfo window_info(std::string_view) const {
    WindowInfo info;
    if (!window_) return info;
    info.title = gtk_window_get_title(GTK_WINDOW(window_));
    info.scale_factor = gtk_widget_get_scale_factor(window_);
    info.width = gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * gtk_widget_get_scale_factor(window_);
    info.height = gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * gtk_widget_get_scale_factor(window_);
    return info;
  }

  // Every request of the page's scheme is answered from the asset table;
  // the lookup falls back to "index.html", so only a broken table fails.
  void serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* hit = lookup_asset(context_.assets, path ? path : "");
    if (!hit) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page's files are missing");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto decoded = decode_asset(*hit);
    if (!decoded) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, decoded.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    std::string type = media_type(hit->path, *decoded);
    auto* body = new std::string(std::move(*decoded));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The header list replaces whatever the response had, the content type
    // included, so it is set here too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (!context_.config.content_security_policy.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  context_.config.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Main thread: a batch of deliveries has begun; it goes now or at the end
  // of the interval since the last one.
  void schedule_deliveries() {
    if (delivery_timer_ != 0) return;
    const auto wait = deliveries_.wait(DeliveryBatch::Clock::now());
    if (wait == DeliveryBatch::Clock::duration::zero()) return deliver();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    delivery_timer_ = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkHost*>(data);
          self->delivery_timer_ = 0;
          self->deliver();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Main thread: every delivery queued so far, in one evaluation. Called
  // also before each answer, so that the events a command sent before it
  // answered reach the page before its answer does.
  void deliver() {
    if (delivery_timer_ != 0) {
      g_source_remove(delivery_timer_);
      delivery_timer_ = 0;
    }
    const std::string script = deliveries_.take_script(DeliveryBatch::Clock::now());
    if (!view_ || script.empty()) return;
    const std::string world(kBridgeWorld);
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        world.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

  // A link or script that asks for a new window: the address goes to the
  // system's handler through the open plug-in and its address check.
  void open_externally(const char* uri) {
    if (!uri) return;
    auto reply = std::make_shared<Reply>([](bool, std::string) {});
    bridge_->call(Caller{window_config_.label, page_is_local()}, "plugin:shell|open",
                  nlohmann::json::object({{"path", uri}}), std::move(reply));
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    if (!self->page_is_local()) {
      webkit_script_message_reply_return_error_message(reply,
                                                       "Calls are accepted only from the application's page");
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "Invalid call: not a text message");
      return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    // The answer may come from any thread. The reply is a boxed type held
    // by our reference; the value is built in the message's own context,
    // since values of a private context break the reply once it grows.
    auto* held = webkit_script_message_reply_ref(reply);
    auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    self->reader_->submit(
        Caller{self->window_config_.label, true}, std::move(message), [self, held, js](std::string envelope) {
          // A long string value goes as its own characters (bridge.h), made
          // here rather than on the window's thread.
          if (envelope.size() > kAnswerPieceBytes) {
            if (auto text = string_answer_text(envelope)) envelope = std::move(*text);
          }
          post_to_main([self, held, js, envelope = std::move(envelope)]() mutable {
            self->deliver();
            if (envelope.size() > kAnswerPieceBytes && self->view_ &&
                g_utf8_validate(envelope.data(), static_cast<gssize>(envelope.size()), nullptr)) {
              send_pieces(new PiecedAnswer{self, held, js, std::move(envelope)});
              return;
            }
            answer_with(held, js, envelope);
          });
        });
    return TRUE;
  }

  // Answers the call of `held` with `text`, and lets go of both.
  static void answer_with(WebKitScriptMessageReply* held, JSCContext* js, std::string_view text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* answer = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(held, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(held);
    g_object_unref(js);
  }

  // A long answer on its way to the page a piece at a time (bridge.h): the
  // next piece goes once the page has taken the last, so the window's
  // thread, the transfer and the page's thread each draw frames between
  // two pieces.
  struct PiecedAnswer {
    GtkHost* self;
    WebKitScriptMessageReply* held;
    JSCContext* js;
    std::string envelope;
    std::vector<std::size_t> ends = answer_piece_ends(envelope, kAnswerPieceBytes);
    std::size_t next = 0;
    std::string token = std::to_string(++pieced_answers);
  };
  static inline std::uint64_t pieced_answers = 0;

  static void send_pieces(PiecedAnswer* answer) {
    if (answer->next == answer->ends.size()) {
      answer_with(answer->held, answer->js, std::string(kPiecedAnswer) + answer->token);
      delete answer;
      return;
    }
    if (!answer->self->view_) {
      webkit_script_message_reply_return_error_message(answer->held,
                                                       "The window closed before the answer arrived");
      webkit_script_message_reply_unref(answer->held);
      g_object_unref(answer->js);
      delete answer;
      return;
    }
    const std::size_t from = answer->next == 0 ? 0 : answer->ends[answer->next - 1];
    const std::size_t to = answer->ends[answer->next++];
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "token", g_variant_new_string(answer->token.c_str()));
    gchar* piece = g_strndup(answer->envelope.data() + from, to - from);
    g_variant_builder_add(&args, "{sv}", "piece", g_variant_new_take_string(piece));
    static constexpr char kBody[] = "__qvPiece(token, piece);";
    const std::string world(kBridgeWorld);
    // The call reads its arguments but does not take the floating
    // reference of the builder's value: held here and let go once the call
    // has copied them, or every piece, and so every long answer, would stay
    // in memory for good.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(
        answer->self->view_, kBody, -1, arguments, world.c_str(), nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* answer = static_cast<PiecedAnswer*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) g_object_unref(value);
          if (error) {
            g_error_free(error);
            webkit_script_message_reply_return_error_message(answer->held,
                                                             "The answer could not be delivered");
            webkit_script_message_reply_unref(answer->held);
            g_object_unref(answer->js);
            delete answer;
            return;
          }
          send_pieces(answer);
        },
        answer);
    g_variant_unref(arguments);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      self->open_externally(uri);
      return TRUE;
    }
    // The window stays on the page's own scheme: a dropped file or a link
    // elsewhere does not replace the page.
    if (uri && is_own_uri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document: the listeners of the old one went with it.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkHost*>(data);
    self->events_->clear();
    self->deliveries_.drop();
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    std::fprintf(stderr, "The page's web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  }

  // The view asks to be closed (a WebDriver session ending closes its
  // browsing contexts): the one window goes, and with it the application.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    if (self->window_) gtk_widget_destroy(self->window_);
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    self->window_ = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.package.name.c_str());
    const SemVer& v = self->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  // The session drives the one window's view, which was created for
  // automation; it gets no second one.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    if (self->handed_to_automation_) return nullptr;
    self->handed_to_automation_ = true;
    return self->view_;
  }

  Builder::Parts parts_;
  GtkApplication* application_ = nullptr;
  WindowConfig window_config_;
  std::unique_ptr<Bridge> bridge_;
  // Stopped first of all: its thread dispatches into the bridge.
  std::unique_ptr<MessageReader> reader_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool handed_to_automation_ = false;
  int status_ = 0;
  DeliveryBatch deliveries_;
  guint delivery_timer_ = 0;  // the source that hands the waiting batch over
};

// The toolkit with its own options from the command line (--display and
// the like); false when it cannot open its display.
bool init_toolkit(const std::vector<std::string>& toolkit_args) {
  if (toolkit_args.empty()) return gtk_init_check(nullptr, nullptr);
  std::string program = "qv-jvx-analyzer";
  std::vector<std::string> args = toolkit_args;
  std::vector<char*> argv{program.data()};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  char** argp = argv.data();
  return gtk_init_check(&argc, &argp);
}

}  // namespace

base::Result<std::unique_ptr<Host>> make_window_host(ApplicationContext context, Builder::Parts parts) {
  // Before the toolkit and the host start threads of their own; the web
  // process started later reads it from the environment it inherits.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::uint64_t physical =
      pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                                 : 0;
  if (const std::string size = script_heap_ram_value(std::getenv(kScriptHeapRamVariable), physical);
      !size.empty()) {
    g_setenv(kScriptHeapRamVariable, size.c_str(), FALSE);
  }
  if (!init_toolkit(parts.options.toolkit_args)) return base::fail("cannot open a display for the window");
  return std::unique_ptr<Host>(std::make_unique<GtkHost>(std::move(context), std::move(parts)));
}

}  // namespace framework

// Xlib's headers, which the X11 display of GDK and EGL bring in, define
// macros (Status, None, Bool) that clash with names above: they come last.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace framework {
namespace {

// The GL renderer of the display's EGL, as the web view will find it: a
// throw-away GLES context, made current without a surface where the driver
// allows it and on a 1x1 pbuffer otherwise. Nothing when the display has no
// EGL or no context can be made. The display stays initialised: the web
// view's process shares it, and terminating it here could pull it from
// under that.
std::optional<std::string> display_gl_renderer() {
  GdkDisplay* gdk = gdk_display_get_default();
  EGLDisplay display = EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk))
    display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(gdk), nullptr);
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk)) {
    display =
        eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(gdk), nullptr);
  }
#endif
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return std::nullopt;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) return std::nullopt;
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  EGLSurface surface = EGL_NO_SURFACE;
  bool current = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  if (!current) {
    const EGLint pbuffer_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, pbuffer_attributes);
    current = surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context);
  }
  std::optional<std::string> renderer;
  // GLES is reached through EGL, so the program links no GL library.
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  if (current && get_string) {
    if (const unsigned char* name = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(name);
  }
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  return renderer;
}

}  // namespace
}  // namespace framework
