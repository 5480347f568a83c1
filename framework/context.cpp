// Reading the configuration file and assembling the application context.
#include "framework/context.h"

#include <charconv>

namespace framework {

// Turns the generated configuration text into an ApplicationContext, or into an error that says
// what is wrong. make_context parses the JSON, lets parse_config read it into typed structs, then
// parses the version and compiles the permissions. The readers are built in layers: small ones
// fetch one key and check its type, larger ones assemble windows, permission sets and the whole
// Config from them. Each returns at the first failure, so one error is reported at a time and no
// partly filled result gets out.
base::Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off first because it may itself contain a dash: "1.2.3+a-b" has the
  // build "a-b" and no pre-release. For "1.2.3-rc.1+5" this leaves "1.2.3-rc.1", and the dash then
  // splits off "rc.1".
  auto plus = core.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (v.build.empty())
      return base::fail("invalid version \"" + std::string(text) + "\": empty build metadata");
    core = core.substr(0, plus);
  }
  auto dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (v.pre_release.empty())
      return base::fail("invalid version \"" + std::string(text) + "\": empty pre-release");
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    std::string_view number = i < 2 ? core.substr(0, dot) : core;
    if (i < 2 && dot == std::string_view::npos) {
      return base::fail("invalid version \"" + std::string(text) + "\": expected MAJOR.MINOR.PATCH");
    }
    // A lone "0" is valid, "01" is not.
    if (number.empty() || (number.size() > 1 && number.front() == '0')) {
      return base::fail("invalid version \"" + std::string(text) + "\": bad number \"" + std::string(number) +
                        "\"");
    }
    // from_chars stops at the first character that is no digit and reports a value too large for
    // 64 bits through ec; the test below therefore needs both ec and the end position.
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
    if (ec != std::errc() || end != number.data() + number.size()) {
      return base::fail("invalid version \"" + std::string(text) + "\": bad number \"" + std::string(number) +
                        "\"");
    }
    if (i < 2) core = core.substr(dot + 1);
  }
  return v;
}

namespace {

using nlohmann::json;

// Small typed readers that name the key on failure, so a broken
// configuration fails the build with a pointer to the culprit.
base::Result<std::string> text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return base::fail(std::string("\"") + key + "\" must be a string");
  return it->get<std::string>();
}

// Only a missing key gives the empty string. A key that is present with another type, null
// included, is still an error.
base::Result<std::string> optional_text(const json& object, const char* key) {
  if (!object.contains(key)) return std::string();
  return text(object, key);
}

// An empty list is accepted; a single element that is not a string fails the whole list.
base::Result<std::vector<std::string>> texts(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array())
    return base::fail(std::string("\"") + key + "\" must be a list of strings");
  std::vector<std::string> out;
  for (const auto& e : *it) {
    if (!e.is_string()) return base::fail(std::string("\"") + key + "\" must be a list of strings");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// The pointer leads into the parsed document, so it is valid only while that document lives and is
// not changed. Callers dereference twice: once for the Result, once for the pointer.
base::Result<const json*> object_at(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_object())
    return base::fail(std::string("\"") + key + "\" must be an object");
  return &*it;
}

// Whole numbers are accepted too and converted, so 800 and 800.5 both pass.
base::Result<double> number(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    return base::fail(std::string("\"") + key + "\" must be a number");
  return it->get<double>();
}

// All five keys are required.
base::Result<WindowConfig> read_window(const json& w) {
  if (!w.is_object()) return base::fail("a window must be an object");
  WindowConfig out;
  auto label = text(w, "label");
  if (!label) return base::fail(label.error());
  auto url = text(w, "url");
  if (!url) return base::fail(url.error());
  auto title = text(w, "title");
  if (!title) return base::fail(title.error());
  auto width = number(w, "width");
  if (!width) return base::fail(width.error());
  auto height = number(w, "height");
  if (!height) return base::fail(height.error());
  // Tested after the label is read, so that the message can name the window. Zero is refused as
  // well as negative sizes.
  if (*width <= 0 || *height <= 0) return base::fail("window \"" + *label + "\": the size must be positive");
  out.label = *label;
  out.url = *url;
  out.title = *title;
  out.width = *width;
  out.height = *height;
  return out;
}

// Builds one permission set. "windows", "localOnly" and "grants" must be present, so a forgotten
// "localOnly" stops the build instead of falling back to a default.
base::Result<Capability> read_capability(const json& c) {
  if (!c.is_object()) return base::fail("a permission set must be an object");
  Capability out;
  auto windows = texts(c, "windows");
  if (!windows) return base::fail(windows.error());
  out.windows = std::move(*windows);
  auto local = c.find("localOnly");
  if (local == c.end() || !local->is_boolean()) return base::fail("\"localOnly\" must be true or false");
  out.local_only = local->get<bool>();
  auto grants = object_at(c, "grants");
  if (!grants) return base::fail(grants.error());
  // Each key is a plug-in name and its value the list of commands granted: {"app": ["name",
  // "version"]} becomes one GrantEntry with two commands. An empty list still makes an entry, with
  // no commands.
  for (const auto& [plugin, commands] : (*grants)->items()) {
    GrantEntry g;
    g.plugin = plugin;
    if (!commands.is_array()) return base::fail("grants of \"" + plugin + "\" must be a list of strings");
    for (const auto& command : commands) {
      if (!command.is_string() || command.get<std::string>().empty()) {
        return base::fail("grants of \"" + plugin + "\" must be a list of command names");
      }
      g.commands.push_back(command.get<std::string>());
    }
    out.grants.push_back(std::move(g));
  }
  // Optional: without it the two scoped commands reach nothing beyond the
  // data directory.
  if (auto scopes = c.find("scopes"); scopes != c.end()) {
    if (!scopes->is_object()) return base::fail("\"scopes\" must be an object");
    // Unknown keys are looked for first, so a misspelt scope is reported rather than silently
    // leaving that scope empty.
    for (const auto& [key, list] : scopes->items()) {
      if (key != "readTextFileExtensions" && key != "openAddresses")
        return base::fail("unknown scope \"" + key + "\"");
    }
    // Either list may be absent on its own; its scope then keeps its initial value.
    if (scopes->contains("readTextFileExtensions")) {
      auto extensions = texts(*scopes, "readTextFileExtensions");
      if (!extensions) return base::fail(extensions.error());
      out.scopes.read_text_file_extensions = std::move(*extensions);
    }
    if (scopes->contains("openAddresses")) {
      auto addresses = texts(*scopes, "openAddresses");
      if (!addresses) return base::fail(addresses.error());
      out.scopes.open_addresses = std::move(*addresses);
    }
  }
  return out;
}

// Reads the sections in a fixed order, which also decides which error is reported when several are
// wrong. Keys it does not know at this level are ignored.
base::Result<Config> read_config(const json& j) {
  if (!j.is_object()) return base::fail("the configuration must be a JSON object");
  Config c;
  // Pairs each target field with its key, so the three required strings share one check.
  for (auto [field, key] :
       {std::pair{&c.product_name, "productName"}, {&c.version, "version"}, {&c.identifier, "identifier"}}) {
    auto v = text(j, key);
    if (!v) return base::fail(v.error());
    *field = std::move(*v);
  }

  auto page = object_at(j, "page");
  if (!page) return base::fail(page.error());
  auto dist = text(**page, "dist");
  if (!dist) return base::fail(dist.error());
  c.dist = std::move(*dist);
  // The policy may be left out and is then empty, unlike "dist", which is required.
  auto csp = optional_text(**page, "contentSecurityPolicy");
  if (!csp) return base::fail(csp.error());
  c.content_security_policy = std::move(*csp);

  auto windows = j.find("windows");
  if (windows == j.end() || !windows->is_array()) return base::fail("\"windows\" must be a list");
  for (const auto& w : *windows) {
    auto window = read_window(w);
    if (!window) return base::fail(window.error());
    // Compares with the windows read so far, so the second of two equal labels fails. Labels must
    // be unique because calls are checked and window queries answered by label.
    for (const auto& other : c.windows) {
      if (other.label == window->label) return base::fail("two windows labelled \"" + other.label + "\"");
    }
    c.windows.push_back(std::move(*window));
  }

  auto bundle = object_at(j, "bundle");
  if (!bundle) return base::fail(bundle.error());
  auto icon = text(**bundle, "icon");
  if (!icon) return base::fail(icon.error());
  c.bundle.icon = std::move(*icon);
  auto programs = texts(**bundle, "externalPrograms");
  if (!programs) return base::fail(programs.error());
  c.bundle.external_programs = std::move(*programs);

  auto plugins = object_at(j, "plugins");
  if (!plugins) return base::fail(plugins.error());
  auto updater = object_at(**plugins, "updater");
  if (!updater) return base::fail(updater.error());
  auto endpoints = texts(**updater, "endpoints");
  if (!endpoints) return base::fail(endpoints.error());
  c.updater.endpoints = std::move(*endpoints);
  auto insecure = (*updater)->find("dangerousInsecureTransportProtocol");
  // The key is optional, and without it the field keeps its default; a value such as "true" in
  // quotes is refused.
  if (insecure != (*updater)->end()) {
    if (!insecure->is_boolean())
      return base::fail("\"dangerousInsecureTransportProtocol\" must be true or false");
    c.updater.dangerous_insecure_transport_protocol = insecure->get<bool>();
  }
  auto pubkey = text(**updater, "pubkey");
  if (!pubkey) return base::fail(pubkey.error());
  c.updater.pubkey = std::move(*pubkey);

  auto permissions = j.find("permissions");
  // The list must be there but may be empty, which yields no permission sets.
  if (permissions == j.end() || !permissions->is_array()) return base::fail("\"permissions\" must be a list");
  for (const auto& p : *permissions) {
    auto cap = read_capability(p);
    if (!cap) return base::fail(cap.error());
    c.capabilities.push_back(std::move(*cap));
  }
  return c;
}

}  // namespace

// Adds the common prefix in one place, so the readers above return bare messages.
base::Result<Config> parse_config(const nlohmann::json& json) {
  auto c = read_config(json);
  if (!c) return base::fail("Invalid configuration: " + c.error());
  return c;
}

base::Result<ApplicationContext> make_context(const GeneratedContext& generated) {
  // With exceptions turned off, broken text gives a discarded value, which is tested next, instead
  // of a throw.
  auto json = nlohmann::json::parse(generated.config_json, nullptr, false);
  if (json.is_discarded()) return base::fail("Invalid configuration: not JSON");
  auto config = parse_config(json);
  // The error already carries the prefix from parse_config; the version is parsed outside it, so
  // that failure adds the prefix itself.
  if (!config) return base::fail(config.error());
  auto version = parse_semver(config->version);
  if (!version) return base::fail("Invalid configuration: " + version.error());
  // Must run before the configuration is moved into the context below, since it reads the
  // capabilities from it.
  auto permissions = Permissions::compile(config->capabilities);
  if (!permissions) return base::fail(permissions.error());

  // Every step that can fail lies above this line; from here on the context is only filled.
  ApplicationContext ctx;
  // The name is copied while config still owns it, because the move two lines down empties config.
  ctx.package.name = config->product_name;
  ctx.package.version = std::move(*version);
  ctx.config = std::move(*config);
  ctx.permissions = std::move(*permissions);
  ctx.assets = generated.assets;
  ctx.script_hashes.assign(generated.script_hashes.begin(), generated.script_hashes.end());
  ctx.default_icon = generated.default_icon;
  return ctx;
}

}  // namespace framework
