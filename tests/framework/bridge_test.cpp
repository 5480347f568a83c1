// The command bridge without a window: routing of application and plug-in
// calls, the permission check in front of the plug-ins, the core queries,
// the answer envelope, and event delivery from many threads.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/bridge.h"
#include "framework/delivery_batch.h"
#include "framework/events.h"
#include "framework/message_reader.h"
#include "framework/relay.h"
#include "framework/reply_codec.h"

namespace framework {
namespace {

using nlohmann::json;

// Answers collected from any thread.
class Answers {
 public:
  // The callback parses the envelope on whatever thread answers, stores it under the lock and
  // wakes wait_for. It captures this, so the Answers object must outlive every call that can still
  // answer.
  std::function<void(std::string)> sink() {
    return [this](std::string envelope) {
      std::lock_guard lock(mutex_);
      envelopes_.push_back(json::parse(envelope));
      changed_.notify_all();
    };
  }
  // Gives the n-th answer in order of arrival, counted from 1, not the answer whose id is n. If it
  // has not come after ten seconds a null value is returned, so a lost answer fails a comparison
  // instead of hanging the run.
  json wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return envelopes_.size() >= n; });
    return envelopes_.size() >= n ? envelopes_[n - 1] : json();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return envelopes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> envelopes_;
};

// Notes what gets past the bridge, so a test can show that a refused call did not arrive. The list
// has no lock of its own: read it once the calls made so far have been answered, as the entry is
// written before the reply is resolved.
class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void invoke(std::string_view command, const json& args, ReplyPtr reply) override {
    calls.push_back(std::string(command) + " " + args.dump());
    if (command == "later") {
      // The lambda holds its own copy of the reply, which keeps it alive after invoke has
      // returned. The detached thread then answers at some later moment, so the caller has to wait
      // for it.
      std::thread([reply] { reply->resolve("\"from a worker\""); }).detach();
      return;
    }
    // A reply is resolved with JSON text, not with a value. Echoing command and arguments lets the
    // caller see that both came through unchanged.
    reply->resolve(json{{"command", command}, {"args", args}}.dump());
  }
  std::vector<std::string> calls;

 private:
  std::string name_;
};

// The grants reach further than the fixture can serve: no shell plug-in is added, and
// app|host_version and event|emit have nobody to answer them. A call can therefore pass the check
// and still end as not supported, which is a different text from the refusal by the check.
Permissions test_permissions() {
  auto p = Permissions::compile({{{"main"},
                                  true,
                                  {{"fs", {"exists", "later", "write_file"}},
                                   {"shell", {"open"}},
                                   {"app", {"version", "name", "host_version"}},
                                   {"event", {"listen", "unlisten", "emit"}},
                                   {"window", {"title", "inner_size", "scale_factor"}}}}});
  EXPECT_TRUE(p);
  return std::move(*p);
}

// Connects a whole bridge to a handler, a plug-in and an answer store that record what they see.
// The bridge is made in the constructor's body, after the member initializers have run, so the
// event bus and the plug-in it is given already exist.
struct Fixture {
  Fixture() {
    // Returning true claims the command, whether the reply was answered, will be answered from
    // another thread or is let go. Returning false makes the bridge answer that the command was
    // not found, and an exception becomes a failed answer with its text.
    handler = [this](const std::string& name, const json& args, const Caller& caller, ReplyPtr reply) {
      handled.push_back(name + " " + args.dump() + " " + caller.window_label);
      if (name == "get_ids_from_hat") {
        reply->resolve(R"(["1","2"])");
        return true;
      }
      if (name == "get_record") {
        std::thread([reply] { reply->reject("Could not locate record"); }).detach();
        return true;
      }
      if (name == "throws") throw std::runtime_error("body blew up");
      if (name == "drops") return true;  // handled, the reply dropped unanswered
      return false;
    };
    bridge = std::make_unique<Bridge>(
        Bridge::AppInfo{"QV-JVX-Analyzer", "2.0.0"}, test_permissions(), handler, events,
        [](std::string_view label) {
          return WindowInfo{"Marvek JVX Analyzer / " + std::string(label), 1920, 1080, 1};
        });
    bridge->add_plugin(fs);
  }

  // Makes a call look synchronous: it sends and then waits for answer number ++sent. This pairs
  // calls and answers only while every call gets exactly one answer; a second answer to one call
  // would be taken for the next call's.
  json send(const std::string& text, Caller caller = {"main", true}) {
    bridge->message(caller, text, answers.sink());
    return answers.wait_for(++sent);
  }

  std::shared_ptr<EventBus> events = std::make_shared<EventBus>();
  std::shared_ptr<RecordingPlugin> fs = std::make_shared<RecordingPlugin>("fs");
  std::vector<std::string> handled;
  CommandHandler handler;
  std::unique_ptr<Bridge> bridge;
  Answers answers;
  std::size_t sent = 0;
};

TEST(Bridge, RoutesApplicationCommandsToTheHandler) {
  Fixture f;
  struct Case {
    const char* name;
    std::string message;
    json expected;
  };
  // Names are compared exactly. For the name with a trailing blank the error text has two blanks
  // before "not found", one from the name and one from the sentence, which shows that the name was
  // not trimmed on its way.
  const Case cases[] = {
      {"answered at once", R"({"id":1,"cmd":"get_ids_from_hat","args":{"filePath":"/a.HAT"}})",
       json{{"id", 1}, {"ok", true}, {"value", json::array({"1", "2"})}}},
      {"rejected later from another thread", R"({"id":2,"cmd":"get_record","args":{}})",
       json{{"id", 2}, {"ok", false}, {"error", "Could not locate record"}}},
      {"a name nobody handles", R"({"id":3,"cmd":"Get_ids_from_hat","args":{}})",
       json{{"id", 3}, {"ok", false}, {"error", "Command Get_ids_from_hat not found"}}},
      {"a trailing blank is another name", R"({"id":4,"cmd":"get_ids_from_hat ","args":{}})",
       json{{"id", 4}, {"ok", false}, {"error", "Command get_ids_from_hat  not found"}}},
      {"a throwing handler is answered, not passed on", R"({"id":5,"cmd":"throws","args":{}})",
       json{{"id", 5}, {"ok", false}, {"error", "Command throws failed: body blew up"}}},
      {"a dropped reply still answers", R"({"id":6,"cmd":"drops","args":{}})",
       json{{"id", 6}, {"ok", false}, {"error", "Command ended without an answer"}}},
      {"arguments may be left out", R"({"id":7,"cmd":"get_ids_from_hat"})",
       json{{"id", 7}, {"ok", true}, {"value", json::array({"1", "2"})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.send(c.message), c.expected);
  }
  // The first entry belongs to the first case, the one with a filePath. It shows that name,
  // arguments and window label reach the handler as they were sent.
  EXPECT_EQ(f.handled.front(), R"(get_ids_from_hat {"filePath":"/a.HAT"} main)");
}

TEST(Bridge, RefusesMessagesItCannotRead) {
  Fixture f;
  // An answer carries id 0 when no integer id could be read. 18446744073709551615 is a whole
  // number too, but it lies past 9223372036854775807, the largest value of a signed 64-bit
  // integer, and so counts as no id.
  const json bad_id = {{"id", 0}, {"ok", false}, {"error", "Invalid call: the id must be an integer"}};
  struct Case {
    const char* name;
    std::string message;
    json expected;
  };
  // A message with a usable id keeps it in the refusal, as 9 and 10 show, so the page can match
  // the error to its call. The cases with a bad id name commands that would be served otherwise,
  // which gives the empty lists at the end their meaning.
  const Case cases[] = {
      {"not JSON", "{", json{{"id", 0}, {"ok", false}, {"error", "Invalid call: not a JSON object"}}},
      {"not an object", "[1]", json{{"id", 0}, {"ok", false}, {"error", "Invalid call: not a JSON object"}}},
      {"no command", R"({"id":9})",
       json{{"id", 9}, {"ok", false}, {"error", "Invalid call: no command name"}}},
      {"arguments not an object", R"({"id":10,"cmd":"get_record","args":[1]})",
       json{{"id", 10}, {"ok", false}, {"error", "Invalid call: the arguments must be an object"}}},
      // Without an integer id no answer could reach its call: nothing runs.
      {"no id", R"({"cmd":"get_ids_from_hat","args":{"filePath":"/a.HAT"}})", bad_id},
      {"id as a string", R"({"id":"11","cmd":"get_ids_from_hat","args":{"filePath":"/a.HAT"}})", bad_id},
      {"fractional id", R"({"id":11.5,"cmd":"get_ids_from_hat","args":{"filePath":"/a.HAT"}})", bad_id},
      {"id past 64 bits", R"({"id":18446744073709551615,"cmd":"get_ids_from_hat"})", bad_id},
      {"null id", R"({"id":null,"cmd":"plugin:fs|exists","args":{"path":"/x"}})", bad_id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.send(c.message), c.expected);
  }
  EXPECT_TRUE(f.handled.empty());
  EXPECT_TRUE(f.fs->calls.empty());
}

// {"id":id,"cmd":cmd,"args":{"v":<depth nested arrays>}}.
std::string nested_message(std::int64_t id, const std::string& cmd, std::size_t depth) {
  // The text is put together from brackets, so no value of that depth has to exist here. With
  // depth 2 the arguments are {"v":[[]]}, and the message object and the arguments around them
  // bring the whole to four levels.
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":{"v":)" +
         std::string(depth, '[') + std::string(depth, ']') + "}}";
}

TEST(Bridge, RefusesMessagesNestedTooDeepOrTooLongUnrun) {
  Fixture f;
  // The expected answers leave out the id, and the loop below adds the one of each case. Cases
  // whose text starts with the id keep it in the refusal, although the rest is not accepted.
  const json too_deep = {{"ok", false}, {"error", message_too_deep_text()}};
  const json too_long = {{"ok", false}, {"error", message_too_long_text()}};
  // The message object and the arguments are two levels; what is inside
  // them may take the rest.
  const std::size_t room = kMaxMessageDepth - 2;
  // The same depth built from objects instead of arrays: room + 1 of them inside the arguments,
  // one more than fits. Both kinds of nesting have to count toward the bound.
  std::string deep_objects = R"({"id":24,"cmd":"plugin:fs|exists","args":{"v":)";
  for (std::size_t i = 0; i < room + 1; ++i) deep_objects += R"({"k":)";
  deep_objects += "1" + std::string(room + 1, '}') + "}}";
  const std::string head = R"({"id":26,"cmd":"plugin:fs|exists","args":{"path":"/x","pad":")";
  // The padding fills whatever the head and the three closing characters leave, so the text is
  // exactly as long as the bound. The case one byte over cuts those three off, adds one more a and
  // closes again; the far longer one adds nothing but blanks, which count as well.
  std::string longest = head + std::string(kMaxMessageBytes - head.size() - 3, 'a') + "\"}}";
  ASSERT_EQ(longest.size(), kMaxMessageBytes);
  struct Case {
    const char* name;
    std::string message;
    std::int64_t id;
    json expected;  // without the id
  };
  const Case cases[] = {
      {"one level too many", nested_message(21, "plugin:fs|exists", room + 1), 21, too_deep},
      {"300,000 levels", nested_message(22, "plugin:fs|exists", 300'000), 22, too_deep},
      {"an application command", nested_message(23, "get_ids_from_hat", 200'000), 23, too_deep},
      {"objects in objects", deep_objects, 24, too_deep},
      // The id behind the arguments is never reached.
      {"the id after the arguments",
       R"({"args":{"v":)" + std::string(100, '[') + std::string(100, ']') + R"(},"id":25})", 0, too_deep},
      {"one byte too long", longest.substr(0, longest.size() - 3) + "a\"}}", 26, too_long},
      {"far too long", longest + std::string(10'000'000, ' '), 26, too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json expected = c.expected;
    expected["id"] = c.id;
    EXPECT_EQ(f.send(c.message), expected);
  }
  EXPECT_TRUE(f.handled.empty());
  EXPECT_TRUE(f.fs->calls.empty());

  // At the bounds themselves the call runs.
  EXPECT_EQ(f.send(nested_message(27, "plugin:fs|exists", room)).value("ok", false), true);
  EXPECT_EQ(f.send(longest).value("ok", false), true);
  // The two calls at the bounds are the only ones the plug-in has seen, so none of the refused
  // messages ran late either.
  EXPECT_EQ(f.fs->calls.size(), 2u);
}

TEST(Message, TheByteListOfAFileWriteIsHeldAsBytes) {
  struct Case {
    const char* name;
    std::string message;
    json data;  // as the service sees it
  };
  // 0 and 255 are the ends of a byte's range. The values just outside it, 256 and -1, appear in
  // the cases that keep their list.
  const std::vector<std::uint8_t> bytes = {0, 7, 255, 128};
  // A binary value and an array do not compare equal even with the same numbers, so the expected
  // value also fixes the kind. One item that is no byte turns the whole list back into an array,
  // with the numbers before it intact. When the command comes after the arguments, the list is met
  // before its purpose is known and stays an array.
  const Case cases[] = {
      {"a write's bytes",
       R"({"id":1,"cmd":"plugin:fs|write_file","args":{"path":"/f","data":[0,7,255,128]}})",
       json::binary(bytes)},
      {"no bytes", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"path":"/f","data":[]}})",
       json::binary({})},
      // Anything but bytes in the list: the list as it was, for the
      // service's own refusal.
      {"a number past a byte", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"data":[0,7,256]}})",
       json::array({0, 7, 256})},
      {"a negative number", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"data":[1,-1]}})",
       json::array({1, -1})},
      {"a fraction", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"data":[1,2.5]}})",
       json::array({1, 2.5})},
      {"a text", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"data":[1,"a",2]}})",
       json::array({1, "a", 2})},
      {"a list in the list", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"data":[1,[2],3]}})",
       json::array({1, json::array({2}), 3})},
      {"an object in the list", R"({"id":1,"cmd":"plugin:fs|write_file","args":{"data":[1,{"a":2}]}})",
       json::array({1, json{{"a", 2}}})},
      // Other commands, and "data" elsewhere, keep their lists.
      {"another command", R"({"id":1,"cmd":"plugin:fs|write","args":{"data":[0,7]}})", json::array({0, 7})},
      {"the name after the arguments", R"({"id":1,"args":{"data":[0,7]},"cmd":"plugin:fs|write_file"})",
       json::array({0, 7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Message m = read_message(c.message);
    ASSERT_FALSE(m.refusal) << *m.refusal;
    EXPECT_EQ(m.id, 1);
    EXPECT_EQ(m.args.at("data"), c.data);
  }
  // Only a "data" directly in the arguments is held as bytes; one level further down it stays a
  // list, even for the same command.
  const Message nested = read_message(R"({"id":2,"cmd":"plugin:fs|write_file","args":{"o":{"data":[1,2]}}})");
  EXPECT_EQ(nested.args.at("o").at("data"), json::array({1, 2}));
}

// {"id":id,"cmd":cmd,"args":{<args>,"list":[item,item,...]}}, `count` items.
std::string list_message(std::int64_t id, const std::string& cmd, const std::string& args,
                         const std::string& item, std::size_t count) {
  // args is raw JSON text for the members before the list, such as "path":"/x", and may be empty,
  // in which case no comma follows it. The id and the command stand in front of the arguments, so
  // a reader knows both before the list begins.
  std::string m = R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":{)" + args;
  if (!args.empty()) m += ',';
  m += R"("list":[)";
  // Room for each item with its comma and for the three closing characters, since some lists have
  // two million items.
  m.reserve(m.size() + count * (item.size() + 1) + 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) m += ',';
    m += item;
  }
  return m + "]}}";
}

// "Process folder" as the page sends it: `count` HAT files of `length`
// bytes each in one folder.
std::string process_folder_message(std::size_t count, std::size_t length) {
  // The folder takes what is left of a path after "/d/", the slash behind it and a file name of 12
  // bytes. For a length of 26 that is 10 letters: 3 + 10 + 1 + 12. The length must be at least 16,
  // or the unsigned subtraction wraps around.
  const std::string folder = "/d/" + std::string(length - 3 - 1 - 12, 'f') + "/";
  std::string m = R"({"id":1,"cmd":"process_folder","args":{"hatFiles":[)";
  m.reserve(m.size() + count * (length + 3) + 400);
  for (std::size_t i = 0; i < count; ++i) {
    // The number has six digits for counts up to 900,000, so with its extension the name has 10
    // bytes, and two r's in front bring it to the 12 reckoned above: rr100000.HAT.
    const std::string name = std::to_string(100000 + i) + ".HAT";
    if (i) m += ',';
    m.append("\"").append(folder).append(12 - name.size(), 'r').append(name).append("\"");
  }
  // Measures the first path in the finished text, from behind its opening quote to the quote that
  // ends it. This catches a wrong length in the arithmetic above, and it needs at least two files,
  // since it looks for the separator between them.
  EXPECT_EQ(m.find("\",\"", m.find("[\"")), m.find("[\"") + 2 + length);
  return m + R"(],"workingDir":")" + folder + R"(work","filter":{"Version":1,"ID":3,"TargetFrequency":600,)" +
         R"("Title":"TZK100","Frequency":[600],"Delay":[2],"Period":[10],"Filters":[1,2,3]},)" +
         R"("filterDir":"/home/someone/.local/share/QV-JVX-Analyzer/filter_files"}})";
}

// A save of a record with a comment of `bytes` bytes: lines of text with
// letters beyond ASCII, as a user types them.
std::string save_message(std::size_t bytes) {
  const std::string line = "Artefakt über 3 Schläge, Elektrode neu gesetzt; QI 80 \xe2\x82\xac\n";
  std::string comment;
  comment.reserve(bytes);
  while (comment.size() + line.size() <= bytes) comment += line;
  // Only whole lines are repeated, so no character of several bytes is cut in two, and single-byte
  // letters fill the rest. For 100 bytes that is one line of 60 bytes and 40 times x.
  comment.append(bytes - comment.size(), 'x');
  json peaks = json::array();
  // Rising marks 17, 180, 343 and so on up to 2,151,454. With a short comment these numbers make
  // up nearly all of the message.
  for (int i = 0; i < 13'200; ++i) peaks.push_back(163 * i + 17);
  const json save = {{"bpm", 72.5},    {"qi_user", 80},      {"hrv_sdnn", 41.2},       {"hrv_rmssd", 30.1},
                     {"peaks", peaks}, {"comment", comment}, {"timeZoneLabel", "CET"}, {"timeZoneHours", 1}};
  return json{{"id", 1},
              {"cmd", "save_record"},
              {"args", {{"protobufFile", "/w/r.protobuf"}, {"recordId", 12}, {"saveData", save}}}}
      .dump();
}

TEST(Message, TheValuesOfThePagesMessagesTakeAFewTimesTheirLength) {
  struct Case {
    const char* name;
    std::string message;
    double at_most;  // value bytes for a byte of the message
  };
  std::string bytes_write = R"({"id":1,"cmd":"plugin:fs|write_file","args":{"path":"/d/f.bin","data":[)";
  // Every number is followed by a comma, and the last comma is then overwritten by the closing
  // bracket, which saves a test in the loop.
  for (int i = 0; i < 1'000'000; ++i) bytes_write += std::to_string(i % 256) + ",";
  bytes_write.back() = ']';
  bytes_write += "}}";
  // The shorter the texts, the more the bookkeeping for each value weighs. A path of 26 bytes
  // takes 29 in the message with its quotes and comma, so a factor of 4 allows 116 bytes for it; a
  // path of 150 bytes has 306 at a factor of 2. The list of a write may take no more than its
  // text, which works because it is held as bytes.
  const Case cases[] = {
      {"Process folder over 200,000 recordings with paths of 150 bytes", process_folder_message(200'000, 150),
       2},
      {"Process folder over 50,000 recordings with paths of 93 bytes", process_folder_message(50'000, 93), 2},
      {"Process folder over 200,000 recordings with paths of 26 bytes", process_folder_message(200'000, 26),
       4},
      {"a save with the longest comment a record file holds", save_message(std::size_t{16} << 20), 1.5},
      {"a save of a long record's marks", save_message(100), 4},
      {"a write of a million bytes", bytes_write, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.message.size(), kMaxMessageBytes);
    const Message m = read_message(c.message);
    ASSERT_FALSE(m.refusal) << *m.refusal;
    EXPECT_EQ(m.id, 1);
    // The lower limit catches a count that misses most of the values, which would pass the upper
    // one with ease. For the write, a million bytes stand against some 3.57 million characters of
    // text, of which a quarter is about 0.9 million.
    EXPECT_GT(m.value_bytes, c.message.size() / 4);
    EXPECT_LE(static_cast<double>(m.value_bytes), c.at_most * static_cast<double>(c.message.size()));
  }
}

// The length of a text says little about the memory its values take: "{}," is three characters,
// yet it becomes a whole JSON value. 1,300,000 of them are 3.9 million characters, below the bound
// on length as the loop asserts, so the refusal has to come from counting the values while
// reading.
TEST(Message, MessagesOfTinyValuesAreRefusedOnceTheirValuesPassTheirBound) {
  const std::string exists = "plugin:fs|exists";
  const std::string path = R"("path":"/x")";
  std::string bytes_then_object = R"({"id":38,"cmd":"plugin:fs|write_file","args":{"path":"/f","data":[)";
  // The loop leaves a comma at the end, and the empty object appended next becomes the last item.
  // By then 1,300,000 numbers have been taken as bytes and have to become single values.
  for (int i = 0; i < 1'300'000; ++i) bytes_then_object += "1,";
  bytes_then_object += "{}]}}";
  struct Case {
    const char* name;
    std::int64_t id;
    std::string message;
  };
  // Each of a few MB, far past the allowance of the smallest messages.
  const Case cases[] = {
      {"a list of empty objects", 31, list_message(31, exists, path, "{}", 1'300'000)},
      {"a list of empty lists", 32, list_message(32, exists, path, "[]", 1'300'000)},
      {"a list of empty texts", 33, list_message(33, exists, path, R"("")", 1'300'000)},
      {"a list of short texts", 34, list_message(34, exists, path, R"("a.HAT")", 500'000)},
      {"a list of zeros", 35, list_message(35, exists, path, "0", 2'000'000)},
      {"a list of empty objects to a command", 36,
       list_message(36, "get_ids_from_hat", R"("filePath":"/a.HAT")", "{}", 1'300'000)},
      {"lists of empty objects beside a write's bytes", 37,
       list_message(37, "plugin:fs|write_file", R"("path":"/f","data":[1,2])", "[{},{},{},{}]", 300'000)},
      // Held as bytes until the object comes, then a value a byte.
      {"a write's list of bytes with an object at its end", 38, bytes_then_object},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.message.size(), kMaxMessageBytes);
    const Message m = read_message(c.message);
    ASSERT_TRUE(m.refusal);
    EXPECT_EQ(*m.refusal, message_too_many_values_text());
    // The id, read before the arguments, is the call's.
    EXPECT_EQ(m.id, c.id);
    // A refused message counts for nothing: its values are not reported as held.
    EXPECT_EQ(m.value_bytes, 0u);
  }
  // Small messages of the same kinds fit their allowance.
  const Message few = read_message(list_message(39, exists, path, "{}", 1000));
  EXPECT_FALSE(few.refusal);
  EXPECT_EQ(few.args.at("list").size(), 1000u);
}

// Only the beginning is looked at, so the text may be cut off or broken further on: {"id":7 still
// gives 7. The id has to be the first member and an integer in range. Anything else gives 0, the
// id that refusals use when there is none.
TEST(Message, TheIdOfAMessageNotReadIsTakenFromItsStart) {
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {R"({"id":42,"cmd":"x"})", 42},
      {R"( { "id" : -3 ,)", -3},
      {R"({"id":7)", 7},
      {R"({"cmd":"x","id":42})", 0},
      {R"({"id":4.5,"cmd":"x"})", 0},
      {R"({"id":"42"})", 0},
      {R"({"id":99999999999999999999})", 0},
      {"", 0},
      {"[1]", 0},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(leading_id(text), id) << text;
}

// A name is given only when it directly follows an integer id and can be taken as it stands. An
// escape in it, a missing closing quote or a length of 200 gives no name, even where a full parse
// could find one. An empty name was read and differs from no name, hence the optional.
TEST(Message, TheCommandOfAMessageNotReadIsTakenFromItsStart) {
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {R"({"id":42,"cmd":"plugin:fs|exists","args":{"path":"/x"}})", "plugin:fs|exists"},
      {R"( { "id" : -3 , "cmd" : "get_record", "args": {}})", "get_record"},
      {R"({"id":1,"cmd":""})", ""},
      {R"({"cmd":"plugin:fs|exists","id":1})", std::nullopt},
      {R"({"id":1,"args":{},"cmd":"plugin:fs|exists"})", std::nullopt},
      {R"({"id":1,"cmd":"plugin:fs|\u0065xists"})", std::nullopt},
      {R"({"id":"1","cmd":"plugin:fs|exists"})", std::nullopt},
      {R"({"id":1.5,"cmd":"plugin:fs|exists"})", std::nullopt},
      {R"({"id":1,"cmd":"plugin:fs|exists)", std::nullopt},
      {R"({"id":1,"cmd":")" + std::string(200, 'a') + R"("})", std::nullopt},
      {R"({"id":1,"cmd":5})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(leading_command(text), name) << text;
}

// A service whose calls with "hold" wait until released, on whatever
// thread made them; every call is recorded in order.
class HoldingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  // The call is recorded and counted before it waits, so wait_started returns while the call is
  // still inside. Waiting gives up the mutex, which lets other threads make calls meanwhile, but
  // the calling thread stays blocked; that is how the tests keep a reader's thread busy. The reply
  // is resolved with the mutex held, so an answer callback must not call back into this plug-in.
  void invoke(std::string_view command, const json& args, ReplyPtr reply) override {
    std::unique_lock lock(mutex_);
    calls_.push_back(std::string(command) + " " + args.value("n", std::string()));
    ++started_;
    changed_.notify_all();
    if (args.contains("hold")) changed_.wait(lock, [&] { return released_; });
    reply->resolve("null");
  }
  // Counts all calls since construction, not those still waiting, so n is the total expected so
  // far.
  void wait_started(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  // The release lasts: a later call with "hold" passes straight through.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  int started_ = 0;
  bool released_ = false;
};

// {"id":id,"cmd":cmd,"args":{"n":n, ...}}, padded past the size read at once
// when `large`.
std::string call_text(std::int64_t id, const std::string& cmd, const std::string& n, bool large,
                      bool hold = false) {
  // A json object keeps its keys sorted, so the text begins with "args", and "cmd" and "id" follow
  // behind it. The start of such a message tells neither id nor command; page_call writes the
  // order in which it does.
  json args = {{"n", n}};
  if (hold) args["hold"] = true;
  // The padding alone has the size of the limit, so with the rest around it the message is beyond
  // it.
  if (large) args["pad"] = std::string(MessageReader::kLargeMessageBytes, 'p');
  return json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump();
}

TEST(MessageReader, ASmallReadIsAnsweredWhileALargeCallRunsAndOrderedCallsKeepTheirPlace) {
  auto permissions = Permissions::compile({{{"main"}, true, {{"fs", {"exists", "write_file", "read_dir"}}}}});
  ASSERT_TRUE(permissions);
  std::vector<std::string> handled;
  std::mutex handled_mutex;
  // Runs on a thread of the reader, hence the lock around a list that the test reads while calls
  // are still open.
  auto handler = [&](const std::string& name, const json& args, const Caller&, ReplyPtr reply) {
    std::lock_guard lock(handled_mutex);
    handled.push_back(name + " " + args.value("n", std::string()));
    reply->resolve("null");
    return true;
  };
  Bridge bridge({"P", "1"}, std::move(*permissions), handler, std::make_shared<EventBus>(), nullptr);
  auto fs = std::make_shared<HoldingPlugin>();
  bridge.add_plugin(fs);
  Answers answers;
  const Caller page{"main", true};
  {
    // The second argument takes jobs meant for the window's thread. No window is involved in this
    // test, so a job is simply run where it is handed over.
    MessageReader reader(bridge, [](std::function<void()> job) { job(); });
    // A large write, held in its service on the reader's thread.
    reader.submit(page, call_text(1, "plugin:fs|write_file", "large", true, true), answers.sink());
    fs->wait_started(1);
    // Small reads are answered meanwhile.
    reader.submit(page, call_text(2, "plugin:fs|exists", "a", false), answers.sink());
    reader.submit(page, call_text(3, "plugin:fs|read_dir", "b", false), answers.sink());
    // Answers are numbered by arrival. That the first two belong to calls 2 and 3 shows that both
    // overtook call 1, which is still held in its service.
    EXPECT_EQ(answers.wait_for(1)["id"], 2);
    EXPECT_EQ(answers.wait_for(2)["id"], 3);
    // A small write and an application command wait their turn.
    reader.submit(page, call_text(4, "plugin:fs|write_file", "small", false), answers.sink());
    reader.submit(page, call_text(5, "get_ids_from_hat", "c", false), answers.sink());
    // So does a large read behind them, and a small read is answered
    // ahead of it again.
    reader.submit(page, call_text(6, "plugin:fs|exists", "large read", true), answers.sink());
    reader.submit(page, call_text(7, "plugin:fs|exists", "d", false), answers.sink());
    // Call 7 was submitted after 4, 5 and 6 and still comes next. The count of three then shows
    // that none of those has been answered.
    EXPECT_EQ(answers.wait_for(3)["id"], 7);
    EXPECT_EQ(answers.count(), 3u);
    {
      std::lock_guard lock(handled_mutex);
      EXPECT_TRUE(handled.empty());
    }
    // A message past the bound is refused on arrival, while the large one
    // still runs.
    reader.submit(
        page,
        R"({"id":8,"cmd":"plugin:fs|exists","args":{"pad":")" + std::string(kMaxMessageBytes, 'x') + "\"}}",
        answers.sink());
    // No waiting before this check: the refusal must have come from within submit, on this thread.
    // Its id could be taken from the start of the text, where it is written first.
    EXPECT_EQ(answers.count(), 4u);
    EXPECT_EQ(answers.wait_for(4), (json{{"id", 8}, {"ok", false}, {"error", message_too_long_text()}}));

    fs->release();
    // Eight answers mean that every call has ended, so both records can be read as final.
    answers.wait_for(8);
    // What reached the service, in order. Call 5 is missing because it went to the handler, and
    // call 8 because it was refused. The large read comes last although it is a read: it had to
    // wait for its turn among the large messages.
    EXPECT_EQ(fs->calls(), (std::vector<std::string>{"write_file large", "exists a", "read_dir b", "exists d",
                                                     "write_file small", "exists large read"}));
    std::lock_guard lock(handled_mutex);
    EXPECT_EQ(handled, std::vector<std::string>{"get_ids_from_hat c"});
  }
  // Each call answered once, in the order they ran.
  std::vector<std::int64_t> ids;
  for (std::size_t i = 1; i <= answers.count(); ++i)
    ids.push_back(answers.wait_for(i)["id"].get<std::int64_t>());
  // Calls 2, 3, 7 and 8 were answered while call 1 was held. After the release the others follow
  // in the order of submission: 1, 4, 5, 6.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 7, 8, 1, 4, 5, 6}));
}

// {"id":id,"cmd":cmd,"args":{"n":n,...}} in the page's own form, id and name
// first; `large` pads it past the small messages' size.
std::string page_call(std::int64_t id, const std::string& cmd, const std::string& n, bool large,
                      bool hold = false) {
  // Put together by hand, because a json object would sort its keys and move the arguments to the
  // front. n goes in unescaped and must not contain a quote or a backslash.
  std::string args = R"({"n":")" + n + "\"";
  if (hold) args += R"(,"hold":true)";
  if (large) args += R"(,"pad":")" + std::string(MessageReader::kLargeMessageBytes, 'p') + "\"";
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}}";
}

TEST(MessageReader, ACallThatKeepsItsOrderPassesReadsThatSayWhatTheyAre) {
  auto permissions = Permissions::compile({{{"main"}, true, {{"fs", {"exists", "write_file"}}}}});
  ASSERT_TRUE(permissions);
  // Neither a command handler nor a window query is given, since every call in this test goes to
  // the plug-in.
  Bridge bridge({"P", "1"}, std::move(*permissions), nullptr, std::make_shared<EventBus>(), nullptr);
  auto fs = std::make_shared<HoldingPlugin>();
  bridge.add_plugin(fs);
  Answers answers;
  const Caller page{"main", true};
  std::vector<std::string> calls;
  {
    MessageReader reader(bridge, [](std::function<void()> job) { job(); });
    // A large read held in its service, on the thread of the large messages.
    reader.submit(page, page_call(1, "plugin:fs|exists", "held", true, true), answers.sink());
    fs->wait_started(1);
    // Another large read waits there, unread; its start names it a read,
    // so a small write after it goes ahead.
    reader.submit(page, page_call(2, "plugin:fs|exists", "named read", true), answers.sink());
    reader.submit(page, page_call(3, "plugin:fs|write_file", "write after a named read", false),
                  answers.sink());
    // Call 2 still waits unread behind call 1, yet the write of call 3 is answered. Its order
    // would matter only against something that could change data, and call 2 has shown at its
    // start that it is a read.
    EXPECT_EQ(answers.wait_for(1)["id"], 3);
    // One whose start does not name it (its id comes later) may be
    // anything: a small write after it waits for it to be read, while a
    // small read after both goes ahead.
    reader.submit(page,
                  R"({"cmd":"plugin:fs|exists","id":4,"args":{"n":"unnamed read","pad":")" +
                      std::string(MessageReader::kLargeMessageBytes, 'p') + "\"}}",
                  answers.sink());
    reader.submit(page, page_call(5, "plugin:fs|write_file", "write after an unnamed read", false),
                  answers.sink());
    reader.submit(page, page_call(6, "plugin:fs|exists", "read", false), answers.sink());
    // The second answer belongs to call 6, not 5: the write stays behind the unread call 4, while
    // the small read need not wait for either.
    EXPECT_EQ(answers.wait_for(2)["id"], 6);
    // A message whose start names a read and which then names another
    // command is refused: it was let pass as a read.
    reader.submit(page,
                  R"({"id":7,"cmd":"plugin:fs|exists","args":{"n":"twice"},"cmd":"plugin:fs|write_file"})",
                  answers.sink());
    EXPECT_EQ(
        answers.wait_for(3),
        (json{{"id", 7}, {"ok", false}, {"error", "Invalid call: the message names its command twice"}}));
    // Copied before the release, so it holds just what ran while the thread for large messages was
    // blocked: calls 1, 3 and 6.
    calls = fs->calls();
    fs->release();
    answers.wait_for(7);
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{"exists held", "write_file write after a named read", "exists read"}));
  // After the release the rest runs in the order it was submitted: the named read, the unnamed
  // read and then the write that waited for it. Call 7 appears nowhere, because it was refused
  // before it reached the service.
  EXPECT_EQ(fs->calls(), (std::vector<std::string>{"exists held", "write_file write after a named read",
                                                   "exists read", "exists named read", "exists unnamed read",
                                                   "write_file write after an unnamed read"}));
}

TEST(MessageReader, LargeWindowQueriesAreAnsweredOnTheWindowsThread) {
  auto permissions = Permissions::compile({{{"main"}, true, {{"window", {"title"}}}}});
  ASSERT_TRUE(permissions);
  std::vector<std::thread::id> queried_on;
  std::mutex m;
  // The window query notes the thread it runs on, which is what this test is about; its values
  // matter only for the answer's text.
  Bridge bridge({"P", "1"}, std::move(*permissions), nullptr, std::make_shared<EventBus>(),
                [&](std::string_view) {
                  std::lock_guard lock(m);
                  queried_on.push_back(std::this_thread::get_id());
                  return WindowInfo{"T", 1, 1, 1};
                });
  // The "window's thread" here is the test's: posted jobs wait in a list.
  std::vector<std::function<void()>> posted;
  std::mutex posted_mutex;
  std::condition_variable posted_changed;
  Answers answers;
  {
    // Jobs are kept instead of run, so the test decides when the window's thread gets to them and
    // can look at the state before that.
    MessageReader reader(bridge, [&](std::function<void()> job) {
      std::lock_guard lock(posted_mutex);
      posted.push_back(std::move(job));
      posted_changed.notify_all();
    });
    reader.submit({"main", true}, call_text(1, "plugin:window|title", "", true), answers.sink());
    std::unique_lock lock(posted_mutex);
    ASSERT_TRUE(posted_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !posted.empty(); }));
    // Nothing may be answered yet: the message has been read and its job posted, but the window
    // has not been asked.
    EXPECT_EQ(answers.count(), 0u);
    // Runs the job here, on the thread that plays the window's. posted_mutex is still held, so the
    // job must not post another one.
    posted.front()();
  }
  EXPECT_EQ(answers.wait_for(1), (json{{"id", 1}, {"ok", true}, {"value", "T"}}));
  ASSERT_EQ(queried_on.size(), 1u);
  EXPECT_EQ(queried_on.front(), std::this_thread::get_id());
}

// Answers with the thread each came on.
class ThreadedAnswers {
 public:
  // The thread id is taken inside the callback and so names the thread that gave the answer, not
  // the one that reads it later.
  MessageReader::Answer sink() {
    return [this](std::string envelope) {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(json::parse(envelope), std::this_thread::get_id());
      changed_.notify_all();
    };
  }
  // After a minute without the n-th answer this gives a null value and an empty thread id, which
  // matches no running thread.
  std::pair<json, std::thread::id> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return seen_.size() >= n; });
    return seen_.size() >= n ? seen_[n - 1] : std::pair<json, std::thread::id>{};
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<json, std::thread::id>> seen_;
};

TEST(MessageReader, TheThreadThatHandsMessagesOverReadsNone) {
  auto permissions = Permissions::compile({{{"main"}, true, {{"fs", {"exists", "write_file"}}}}});
  ASSERT_TRUE(permissions);
  std::mutex m;
  std::vector<std::thread::id> ran_on;
  // The lock ends before the reply is resolved, so the answer callback does not run with m held.
  auto handler = [&](const std::string&, const json&, const Caller&, ReplyPtr reply) {
    {
      std::lock_guard lock(m);
      ran_on.push_back(std::this_thread::get_id());
    }
    reply->resolve("null");
    return true;
  };
  Bridge bridge({"P", "1"}, std::move(*permissions), handler, std::make_shared<EventBus>(), nullptr);
  auto fs = std::make_shared<RecordingPlugin>("fs");
  bridge.add_plugin(fs);
  MessageReader reader(bridge, [](std::function<void()> job) { job(); });
  ThreadedAnswers answers;
  const auto self = std::this_thread::get_id();
  struct Case {
    const char* name;
    std::string message;
    bool ok;
    bool on_arrival;  // refused at once by its length, unread
  };
  // Only the text past the length bound can be refused without reading it. Broken JSON, deep
  // nesting and too many values show themselves while the text is read, so those answers must come
  // from another thread as well, although they are refusals.
  const Case cases[] = {
      {"a small read", call_text(1, "plugin:fs|exists", "a", false), true, false},
      {"a small write", call_text(2, "plugin:fs|write_file", "b", false), true, false},
      {"an application command", call_text(3, "get_ids_from_hat", "c", false), true, false},
      {"a large read", call_text(4, "plugin:fs|exists", "d", true), true, false},
      {"a text that is no JSON", R"({"id":5,"cmd")", false, false},
      {"arguments nested too deep", nested_message(6, "plugin:fs|exists", 200'000), false, false},
      {"values past their bound", list_message(7, "plugin:fs|exists", "", "{}", 1'000'000), false, false},
      {"a text past the bound",
       R"({"id":8,"cmd":"plugin:fs|exists","args":{"pad":")" + std::string(kMaxMessageBytes, 'x') + "\"}}",
       false, true},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader.submit({"main", true}, c.message, answers.sink());
    // n answers came before this case. One more directly after submit, without any waiting, means
    // that submit itself gave the answer.
    if (c.on_arrival) EXPECT_EQ(answers.count(), n + 1);
    const auto [answer, thread] = answers.wait_for(++n);
    // An answer without an "ok" member takes the opposite of the expected value and so fails the
    // check.
    EXPECT_EQ(answer.value("ok", !c.ok), c.ok) << answer.dump();
    EXPECT_EQ(thread == self, c.on_arrival);
  }
  std::lock_guard lock(m);
  // Of all the cases only the application command goes to the handler, hence a single entry.
  ASSERT_EQ(ran_on.size(), 1u);
  EXPECT_NE(ran_on.front(), self);
}

// A service that keeps the replies of its calls with "hold" until released,
// and answers the others at once.
class KeepingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  // Keeps the reply and returns, where HoldingPlugin blocks the thread. The reader is free for the
  // next message, so many calls can be open at once. The kept reply is what keeps a call
  // unanswered; without "hold", or after the release, it is answered right away.
  void invoke(std::string_view, const json& args, ReplyPtr reply) override {
    std::lock_guard lock(mutex_);
    ++started_;
    changed_.notify_all();
    if (args.contains("hold") && !released_) {
      kept_.push_back(std::move(reply));
      return;
    }
    reply->resolve("null");
  }
  bool wait_started(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return started_ >= n; });
  }
  void release() {
    // The kept replies are moved out under the lock and resolved after it, because resolving runs
    // the answer callbacks and these should not run with the plug-in's mutex held.
    std::vector<ReplyPtr> kept;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      kept.swap(kept_);
    }
    for (const auto& reply : kept) reply->resolve("null");
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReplyPtr> kept_;
  int started_ = 0;
  bool released_ = false;
};

TEST(MessageReader, WhatTheUnansweredCallsHoldIsBounded) {
  auto permissions = Permissions::compile({{{"main"}, true, {{"fs", {"exists", "write_file"}}}}});
  ASSERT_TRUE(permissions);
  Bridge bridge({"P", "1"}, std::move(*permissions), nullptr, std::make_shared<EventBus>(), nullptr);
  auto fs = std::make_shared<KeepingPlugin>();
  bridge.add_plugin(fs);
  // 4,194,304 bytes, small enough to be filled by a handful of calls.
  constexpr std::size_t kBound = 4 << 20;
  const std::string refusal = unanswered_too_large_text(kBound);
  ThreadedAnswers answers;
  const Caller page{"main", true};
  MessageReader reader(
      bridge, [](std::function<void()> job) { job(); }, kBound);
  EXPECT_EQ(reader.unanswered_bytes(), 0u);

  // Calls that wait in their service hold their values meanwhile. (Their
  // id first, as the page writes them.)
  auto held = [](std::int64_t id, std::size_t pad) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"plugin:fs|write_file","args":{"hold":true,"pad":")" +
           std::string(pad, 'p') + "\"}}";
  };
  // A message needs room for its text and its values while it is read.
  int started = 0;
  std::size_t waiting = 0;
  // Stops while there may still be less than 1,200,000 bytes of room, as one more message with
  // 500,000 bytes of padding needs about twice that while it is read, once for its text and once
  // for its values. If a call then goes on holding a little over 500,000 bytes, the limit of
  // 2,994,304 lets a sixth one in after five.
  while (reader.unanswered_bytes() + 1'200'000 < kBound) {
    reader.submit(page, held(static_cast<std::int64_t>(++waiting), 500'000), answers.sink());
    // The call must be inside its service before the loop looks at the count again, so that the
    // message is no longer being read. Should it not arrive, the first answer is printed, which
    // would show a refusal.
    ASSERT_TRUE(fs->wait_started(++started)) << answers.wait_for(1).first.dump();
  }
  EXPECT_GE(waiting, 5u);
  EXPECT_EQ(answers.count(), 0u);
  // The level that the refused calls below have to leave unchanged.
  const std::size_t holding = reader.unanswered_bytes();
  EXPECT_GE(holding, waiting * 500'000);

  struct Case {
    const char* name;
    std::int64_t id;
    std::string message;
    bool at_once;  // refused by its text on arrival, else by its values as it is read
  };
  // Exactly what is left. A call padded with this many bytes is longer than the room by the text
  // around its padding, and blanks after a message count just the same.
  const std::size_t room = kBound - holding;
  const Case cases[] = {
      {"a text longer than the room", 101, held(101, room), true},
      {"a large text longer than the room", 102,
       R"({"id":102,"cmd":"plugin:fs|exists","args":{"path":"/x"}})" + std::string(room, ' '), true},
      // A list of short texts takes about four times its text.
      {"a text that fits, its values not", 103,
       list_message(103, "plugin:fs|exists", "", R"("a0123456.HAT")", room / 15 / 2), false},
  };
  std::size_t answered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader.submit(page, c.message, answers.sink());
    if (c.at_once) EXPECT_EQ(answers.count(), answered + 1);
    // The refusal keeps the id, even where the text was turned away unread.
    EXPECT_EQ(answers.wait_for(++answered).first, (json{{"id", c.id}, {"ok", false}, {"error", refusal}}));
    // A refused call gives back whatever it had taken, including the values counted up to the
    // point where it was stopped; otherwise the room would shrink with every refusal.
    EXPECT_EQ(reader.unanswered_bytes(), holding);
  }
  EXPECT_EQ(started, static_cast<int>(waiting));
  // A small call still fits, and is answered.
  reader.submit(page, call_text(104, "plugin:fs|exists", "small", false), answers.sink());
  EXPECT_EQ(answers.wait_for(++answered).first, (json{{"id", 104}, {"ok", true}, {"value", nullptr}}));

  // Answered, the calls hold nothing; what was refused fits again.
  fs->release();
  // The kept calls are all answered by the release, which adds their number to the answers
  // expected.
  answered += waiting;
  answers.wait_for(answered);
  EXPECT_EQ(reader.unanswered_bytes(), 0u);
  // The same shape as call 101, which was refused. The room is at most 1,200,000 bytes, so text
  // and values come to about 2.4 million, well inside the empty bound. "hold" no longer keeps it,
  // as the plug-in has been released.
  reader.submit(page, held(105, room), answers.sink());
  EXPECT_EQ(answers.wait_for(++answered).first, (json{{"id", 105}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reader.unanswered_bytes(), 0u);
}

// A command that is not granted, another window, remote content and a malformed name are all
// refused in the same words. The call to the shell plug-in gets past the check and fails after it,
// with "not supported", so the text tells at which step a call ended.
TEST(Bridge, PluginCallsPassThePermissionCheckFirst) {
  Fixture f;
  struct Case {
    const char* name;
    std::string message;
    Caller caller;
    json expected;
  };
  const Case cases[] = {
      {"granted",
       R"({"id":1,"cmd":"plugin:fs|exists","args":{"path":"/x"}})",
       {"main", true},
       json{{"id", 1}, {"ok", true}, {"value", {{"command", "exists"}, {"args", {{"path", "/x"}}}}}}},
      {"not granted",
       R"({"id":2,"cmd":"plugin:fs|read_file","args":{"path":"/etc/passwd"}})",
       {"main", true},
       json{{"id", 2}, {"ok", false}, {"error", "Command plugin:fs|read_file not allowed by ACL"}}},
      {"another window",
       R"({"id":3,"cmd":"plugin:fs|exists","args":{"path":"/x"}})",
       {"second", true},
       json{{"id", 3}, {"ok", false}, {"error", "Command plugin:fs|exists not allowed by ACL"}}},
      {"remote content",
       R"({"id":4,"cmd":"plugin:fs|exists","args":{"path":"/x"}})",
       {"main", false},
       json{{"id", 4}, {"ok", false}, {"error", "Command plugin:fs|exists not allowed by ACL"}}},
      {"malformed",
       R"({"id":5,"cmd":"plugin:fs","args":{}})",
       {"main", true},
       json{{"id", 5}, {"ok", false}, {"error", "Command plugin:fs not allowed by ACL"}}},
      {"granted, the plug-in answers later",
       R"({"id":6,"cmd":"plugin:fs|later","args":{}})",
       {"main", true},
       json{{"id", 6}, {"ok", true}, {"value", "from a worker"}}},
      {"granted, no such plug-in",
       R"({"id":7,"cmd":"plugin:shell|open","args":{"path":"https://x"}})",
       {"main", true},
       json{{"id", 7}, {"ok", false}, {"error", "Command plugin:shell|open not supported"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.send(c.message, c.caller), c.expected);
  }
  // Only the two granted calls reached the plug-in.
  EXPECT_EQ(f.fs->calls, (std::vector<std::string>{R"(exists {"path":"/x"})", "later {}"}));
}

TEST(Bridge, AnswersTheCoreQueries) {
  Fixture f;
  struct Case {
    const char* name;
    std::string message;
    json value;
  };
  // The title contains the label of the calling window, which shows that the query is asked about
  // the caller. The id can be the same for all, since each call is answered before the next is
  // sent.
  const Case cases[] = {
      {"version", R"({"id":1,"cmd":"plugin:app|version"})", "2.0.0"},
      {"name", R"({"id":1,"cmd":"plugin:app|name"})", "QV-JVX-Analyzer"},
      {"title", R"({"id":1,"cmd":"plugin:window|title"})", "Marvek JVX Analyzer / main"},
      {"inner size", R"({"id":1,"cmd":"plugin:window|inner_size"})", json{{"width", 1920}, {"height", 1080}}},
      {"scale factor", R"({"id":1,"cmd":"plugin:window|scale_factor"})", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.send(c.message), (json{{"id", 1}, {"ok", true}, {"value", c.value}}));
  }
  // This command is granted, so the answer is "not supported" and not the refusal of the
  // permission check.
  EXPECT_EQ(f.send(R"({"id":2,"cmd":"plugin:app|host_version"})"),
            (json{{"id", 2}, {"ok", false}, {"error", "Command plugin:app|host_version not supported"}}));
}

// Deliveries as the window would evaluate them.
class Deliveries {
 public:
  EventBus::Sink sink() {
    return [this](std::string d) {
      std::lock_guard lock(mutex_);
      seen_.push_back(json::parse(d));
    };
  }
  // Moves the list out, so a second call returns just what came in between.
  std::vector<json> take() {
    std::lock_guard lock(mutex_);
    return std::move(seen_);
  }

 private:
  std::mutex mutex_;
  std::vector<json> seen_;
};

TEST(Events, ListenAndUnlistenFromThePage) {
  Fixture f;
  Deliveries d;
  f.events->set_sink(d.sink());
  // Listening answers with the handler's own number. The page passes it back as eventId to
  // unlisten.
  EXPECT_EQ(f.send(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"filter_progress","handler":4}})"),
            (json{{"id", 1}, {"ok", true}, {"value", 4}}));
  EXPECT_EQ(
      f.send(R"({"id":2,"cmd":"plugin:event|listen","args":{"event":"filter_progress","handler":2}})")["ok"],
      true);
  EXPECT_EQ(f.send(R"({"id":3,"cmd":"plugin:event|listen","args":{"event":"other","handler":3}})")["ok"],
            true);
  f.events->emit("filter_progress", "\"1\"");
  EXPECT_EQ(
      f.send(R"({"id":4,"cmd":"plugin:event|unlisten","args":{"event":"filter_progress","eventId":4}})"),
      (json{{"id", 4}, {"ok", true}, {"value", nullptr}}));
  f.events->emit("filter_progress", "\"2\"");
  f.events->emit("nobody_listens", "0");

  auto seen = d.take();
  // Two deliveries for three emits: an event without listeners produces none, and one with several
  // produces a single delivery that lists its handlers. The list follows the order of listening, 4
  // before 2, not the numbers.
  ASSERT_EQ(seen.size(), 2u);
  // Every listener in the order it listened.
  EXPECT_EQ(seen[0], (json{{"event", "filter_progress"}, {"payload", "1"}, {"handlers", {4, 2}}}));
  EXPECT_EQ(seen[1], (json{{"event", "filter_progress"}, {"payload", "2"}, {"handlers", {2}}}));

  const char* bad[] = {
      R"({"id":5,"cmd":"plugin:event|listen","args":{"handler":1}})",
      R"({"id":5,"cmd":"plugin:event|listen","args":{"event":"","handler":1}})",
      R"({"id":5,"cmd":"plugin:event|listen","args":{"event":"x","handler":"1"}})",
      R"({"id":5,"cmd":"plugin:event|unlisten","args":{"event":"x"}})",
  };
  for (const char* m : bad) {
    SCOPED_TRACE(m);
    auto answer = f.send(m);
    EXPECT_EQ(answer["ok"], false);
    // Only the beginning is fixed here, as the rest depends on which argument is wrong.
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("invalid args `"));
  }
  EXPECT_EQ(f.send(R"({"id":6,"cmd":"plugin:event|emit","args":{"event":"x"}})")["error"],
            "Command plugin:event|emit not supported");
}

TEST(Events, NamesAndListenersAreBounded) {
  Fixture f;
  Deliveries d;
  f.events->set_sink(d.sink());
  // The answer's id is the call's own and independent of the handler number, so one handler's
  // calls can be told apart.
  auto listen = [&](std::int64_t id, const std::string& event, std::int64_t handler) {
    return f.send(
        json{{"id", id}, {"cmd", "plugin:event|listen"}, {"args", {{"event", event}, {"handler", handler}}}}
            .dump());
  };
  auto unlisten = [&](std::int64_t id, const std::string& event, std::int64_t handler) {
    return f.send(
        json{{"id", id}, {"cmd", "plugin:event|unlisten"}, {"args", {{"event", event}, {"eventId", handler}}}}
            .dump());
  };
  const std::string longest(kMaxEventNameBytes, 'e');
  const std::string too_long(kMaxEventNameBytes + 1, 'e');
  const auto too_long_for = [](const char* command) {
    return std::string("invalid args `event` for command `") + command + "`: an event name is at most " +
           std::to_string(kMaxEventNameBytes) + " bytes long";
  };
  struct Case {
    const char* name;
    json answer;
    json expected;
  };
  // The calls are made while the list is being filled. The items of a braced list are evaluated
  // from left to right, so the names are registered in the order written, and handler 1 stays
  // registered for the rest of the test.
  const Case names[] = {
      {"the longest name", listen(1, longest, 1), json{{"id", 1}, {"ok", true}, {"value", 1}}},
      {"a byte longer", listen(2, too_long, 2),
       json{{"id", 2}, {"ok", false}, {"error", too_long_for("listen")}}},
      {"4 MiB of a name", listen(3, std::string(4 << 20, 'e'), 3),
       json{{"id", 3}, {"ok", false}, {"error", too_long_for("listen")}}},
      {"unlistening a name too long", unlisten(4, too_long, 2),
       json{{"id", 4}, {"ok", false}, {"error", too_long_for("unlisten")}}},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer, c.expected);
  }

  // As many listeners as the bound, then no more until one goes.
  for (std::int64_t handler = 2; handler <= static_cast<std::int64_t>(kMaxListeners); ++handler)
    ASSERT_EQ(listen(10 + handler, "progress", handler)["ok"], true) << handler;
  // The bound covers the page as a whole, not a single event: handler 1 on the longest name and
  // handlers 2 up to the bound on "progress" fill it together.
  EXPECT_EQ(listen(9000, "progress", 9000),
            (json{{"id", 9000},
                  {"ok", false},
                  {"error", "Command plugin:event|listen refused: the page has " +
                                std::to_string(kMaxListeners) + " listeners already"}}));
  // Letting one go frees exactly one place, which the next listener then takes.
  EXPECT_EQ(unlisten(9001, "progress", 2)["ok"], true);
  EXPECT_EQ(listen(9002, "progress", 9002)["ok"], true);

  f.events->emit(longest, "1");
  f.events->emit("progress", "2");
  const auto seen = d.take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["handlers"], json::array({1}));
  const auto& handlers = seen[1]["handlers"];
  // One listener of the full number belongs to the longest name. On "progress" handler 2 has left
  // and 9002 has come, so its count is one below the bound. The refused 9000 must have left no
  // trace.
  EXPECT_EQ(handlers.size(), kMaxListeners - 1);
  EXPECT_EQ(std::count(handlers.begin(), handlers.end(), 9000), 0);
  EXPECT_EQ(std::count(handlers.begin(), handlers.end(), 2), 0);
  EXPECT_EQ(handlers.back(), 9002);
}

TEST(Events, DropWhatComesBeforeThePageAndAfterANewPage) {
  EventBus bus;
  bus.listen("e", 1);
  bus.emit("e", "1");  // no sink yet: the page is not up
  Deliveries d;
  bus.set_sink(d.sink());
  bus.emit("e", "2");
  bus.clear();
  bus.emit("e", "3");
  // clear() has removed the listener, so there is nothing left to unlisten. The sink was not
  // touched, which means that the third emit was dropped for want of a listener.
  EXPECT_FALSE(bus.unlisten("e", 1));
  auto seen = d.take();
  ASSERT_EQ(seen.size(), 1u);
  // A number, because the payload is passed as JSON text: "2" without inner quotes is the number
  // 2.
  EXPECT_EQ(seen[0]["payload"], 2);
}

TEST(Events, EmittersOnManyThreadsKeepTheirOwnOrder) {
  EventBus bus;
  Deliveries d;
  bus.set_sink(d.sink());
  bus.listen("progress", 1);
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&bus, t] {
      for (int i = 0; i < kEach; ++i) bus.emit("progress", json{{"t", t}, {"i", i}}.dump());
    });
  }
  for (auto& th : threads) th.join();
  auto seen = d.take();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  // The number expected next from each thread, 0 for one not seen yet. Threads may interleave in
  // any way, but the numbers of one thread must come without a gap and in rising order; together
  // with the total of 4,000 this rules out losses and repeats.
  std::map<int, int> next;
  for (const auto& s : seen) {
    int t = s["payload"]["t"];
    EXPECT_EQ(s["payload"]["i"], next[t]++);
  }
}

// The deliveries a batch's script hands to the page, in order: each call is
// __qvDeliver(<JSON string>); and the string's value is one delivery.
std::vector<std::string> delivered_by(const std::string& script) {
  std::vector<std::string> out;
  const std::string call = "__qvDeliver(";
  std::size_t at = 0;
  while (at < script.size()) {
    EXPECT_EQ(script.compare(at, call.size(), call), 0) << script.substr(at);
    // Leaves the loop after a mismatch, as the positions worked out below would mean nothing.
    if (script.compare(at, call.size(), call) != 0) break;
    // The scan starts behind the opening quote and steps over a backslash together with the
    // character after it, so an escaped quote does not end the string.
    std::size_t end = at + call.size() + 1;  // past the opening quote
    while (end < script.size() && script[end] != '"') end += script[end] == '\\' ? 2 : 1;
    // Cuts out the string with both quotes and lets the JSON parser undo the escapes. In
    // __qvDeliver("{}"); the opening quote is at 12 and the closing one at 15, so 4 characters
    // from 12 are taken and the next call would start at 18.
    out.push_back(
        json::parse(script.substr(at + call.size(), end + 1 - at - call.size())).get<std::string>());
    EXPECT_EQ(script.compare(end + 1, 2, ");"), 0);
    at = end + 3;
  }
  return out;
}

TEST(DeliveryBatch, HandsOverEveryDeliveryInOrderAsOneScript) {
  DeliveryBatch batch;
  // The batch is told the time by its caller, so a made-up point does and nothing has to sleep.
  const auto t0 = DeliveryBatch::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(batch.take_script(t0), "");
  // The first of a batch asks for a hand-over; the rest ride along.
  const std::vector<std::string> first = {
      R"({"event":"a","payload":"1","handlers":[1]})",
      R"({"event":"a","payload":"quote \" back \\ line \n end","handlers":[1,2]})",
      "{\"event\":\"b\",\"payload\":\"\xE2\x80\xA8 \xC3\xA9\",\"handlers\":[3]}"};
  // add returns true just for the first delivery of a batch. That is the request for one
  // hand-over, which then takes along everything added before it.
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(batch.add(first[i]), i == 0) << i;
  // Quotes, backslashes, a line break and the line separator U+2028, which older JavaScript did
  // not allow in a string literal, must come out as they went in.
  EXPECT_EQ(delivered_by(batch.take_script(t0)), first);
  EXPECT_EQ(batch.take_script(t0), "");
  EXPECT_TRUE(batch.add("{}"));
  EXPECT_EQ(delivered_by(batch.take_script(t0)), std::vector<std::string>{"{}"});
  // A new page: what waited for the old one is gone, and the next delivery
  // starts a batch of its own.
  batch.add("old");
  // Dropping also resets the request, or the next add would count as a follower of a batch that
  // nobody is going to fetch.
  batch.drop();
  EXPECT_TRUE(batch.add("new"));
  EXPECT_EQ(delivered_by(batch.take_script(t0)), std::vector<std::string>{"new"});
}

TEST(DeliveryBatch, WaitsOutTheIntervalSinceTheLastHandOver) {
  using std::chrono::milliseconds;
  const auto t0 = DeliveryBatch::Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    const char* name;
    milliseconds empty_take_after;  // a hand-over with nothing queued, < 0: none
    milliseconds asked_after;
    milliseconds wait;
  };
  // The times count from a hand-over at t0. For the last case an empty take follows 10 ms after
  // it; if that one counted, 10 ms would still be left at the end of the interval instead of none.
  const Case cases[] = {
      {"at once after the last", milliseconds(-1), milliseconds(0), DeliveryBatch::kInterval},
      {"within the interval", milliseconds(-1), milliseconds(5), DeliveryBatch::kInterval - milliseconds(5)},
      {"at its end", milliseconds(-1), DeliveryBatch::kInterval, milliseconds(0)},
      {"long after", milliseconds(-1), milliseconds(1000), milliseconds(0)},
      {"an empty hand-over does not count", milliseconds(10), DeliveryBatch::kInterval, milliseconds(0)},
  };
  {
    DeliveryBatch fresh;
    fresh.add("x");
    // Without an earlier hand-over there is no interval to wait out.
    EXPECT_EQ(fresh.wait(t0), DeliveryBatch::Clock::duration::zero()) << "the first batch goes at once";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeliveryBatch batch;
    batch.add("x");
    batch.take_script(t0);
    if (c.empty_take_after >= milliseconds(0)) batch.take_script(t0 + c.empty_take_after);
    batch.add("y");
    EXPECT_EQ(batch.wait(t0 + c.asked_after), c.wait);
  }
}

TEST(DeliveryBatch, LosesNothingWhileManyThreadsAddAndOneTakes) {
  EventBus bus;
  DeliveryBatch batch;
  std::atomic<int> handovers_asked{0};
  // The sink runs on the emitting threads, so the counter is atomic. It counts how often a
  // delivery was the first of a batch.
  bus.set_sink([&](std::string d) {
    if (batch.add(std::move(d))) ++handovers_asked;
  });
  bus.listen("progress", 1);
  constexpr int kThreads = 6;
  constexpr int kEach = 400;
  // Lets the taking loop run for as long as some thread still emits.
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&bus, &running, t] {
      for (int i = 0; i < kEach; ++i) bus.emit("progress", json{{"t", t}, {"i", i}}.dump());
      --running;
    });
  }
  std::vector<std::string> seen;
  int takes_with_content = 0;
  auto take = [&] {
    auto got = delivered_by(batch.take_script(DeliveryBatch::Clock::now()));
    if (!got.empty()) ++takes_with_content;
    seen.insert(seen.end(), got.begin(), got.end());
  };
  while (running > 0) take();
  for (auto& th : threads) th.join();
  // Fetches what was added after the loop's last take. All emitters have ended by now, so nothing
  // can follow.
  take();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  std::map<int, int> next;
  for (const auto& s : seen) {
    auto d = json::parse(s);
    int t = d["payload"]["t"];
    EXPECT_EQ(d["payload"]["i"], next[t]++);
  }
  // Every batch that was handed over had asked for its hand-over.
  EXPECT_EQ(handovers_asked.load(), takes_with_content);
}

TEST(ReplyEnvelope, CarriesValuesAndErrorTextsUnchanged) {
  struct Case {
    const char* name;
    bool ok;
    std::string payload;
    std::string expected;
  };
  // A value is JSON text already and goes in as it is, so a string that itself contains JSON stays
  // a string. An error is plain text and gets its quotes and line breaks escaped. An empty value
  // has no JSON form and becomes null.
  const Case cases[] = {
      {"a JSON text result is a string", true, R"("{\"a\":1}")", R"({"id":7,"ok":true,"value":"{\"a\":1}"})"},
      {"a number", true, "12.5", R"({"id":7,"ok":true,"value":12.5})"},
      {"nothing is null", true, "", R"({"id":7,"ok":true,"value":null})"},
      {"an error text with quotes and a line break", false, "bad \"x\"\nnext",
       R"({"id":7,"ok":false,"error":"bad \"x\"\nnext"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_envelope(7, c.ok, c.payload), c.expected);
  }
}

// The pieces of a long answer, joined, give the text back, each within
// the piece size and each a run of whole characters.
TEST(AnswerPieces, CutBetweenCharactersAndLoseNothing) {
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct Case {
    std::string text;
    std::size_t size;
    std::vector<std::size_t> ends;
  };
  // ends holds the byte offset behind each piece. In the text with the euro sign and a size of 4,
  // the sign takes the bytes 2 to 4, so a cut at 4 would split it and moves back to 2. From there
  // four bytes reach to 6, and the last letter ends at 7.
  const std::vector<Case> cases = {
      {"", 4, {}},
      {"abcdefgh", 4, {4, 8}},
      {"abcdefghi", 4, {4, 8, 9}},
      {"abc", 10, {3}},
      // A cut inside the euro sign moves back before it.
      {"ab" + euro + "cd", 4, {2, 6, 7}},
      {"abc" + euro, 4, {3, 6}},
      // A character longer than a piece is a piece of its own.
      {clef + clef, 2, {4, 8}},
      {"a" + clef + "b", 3, {1, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto ends = answer_piece_ends(c.text, c.size);
    EXPECT_EQ(ends, c.ends);
    std::string joined;
    std::size_t from = 0;
    for (std::size_t end : ends) {
      const std::string piece = c.text.substr(from, end - from);
      // Valid UTF-8 in each piece for itself shows that no character was split; comparing the
      // joined text alone would not notice that.
      EXPECT_TRUE(g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr));
      joined += piece;
      from = end;
    }
    EXPECT_EQ(joined, c.text);
  }
}

// A long answer's string value travels as its own characters after the
// envelope's other fields; any other envelope, and a value the page's
// pieces cannot carry as it is, stays an envelope.
TEST(StringAnswerText, TheValuesOwnCharactersAfterTheEnvelope) {
  const std::string clef = "\xF0\x9D\x84\x9E";
  struct Case {
    std::string value;  // the JSON string, quotes included
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {R"("{\"ecg\":[1,-2]}")", R"({"ecg":[1,-2]})"},
      {R"("")", ""},
      {R"("a\\b\/c\b\f\n\r\t")", "a\\b/c\b\f\n\r\t"},
      {R"("\u00e4\u20AC \ud834\udd1e )" + clef + "\"", "\xC3\xA4\xE2\x82\xAC " + clef + " " + clef},
      {R"("x\u0000")", std::nullopt},
      {R"("\ud834")", std::nullopt},
      {R"("\ud834\u0041")", std::nullopt},
      {R"("\udd1e")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("a"b")", std::nullopt},
      {R"("a\")", std::nullopt},
      {"\"a\nb\"", std::nullopt},
      {"42", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto text = string_answer_text(reply_envelope(-12, true, c.value));
    if (!c.text) {
      EXPECT_FALSE(text.has_value());
      continue;
    }
    ASSERT_TRUE(text.has_value());
    // The first line is a # and the envelope without its value, with the negative id intact. After
    // the line break comes the unescaped text to its end, with no closing mark.
    EXPECT_EQ(*text, "#{\"id\":-12,\"ok\":true}\n" + *c.text);
  }
  EXPECT_FALSE(string_answer_text(reply_envelope(3, false, "an error")).has_value());
  // The envelope has to match to its last character: a trailing blank, a missing id or a single
  // quote that would have to both open and close the value means no text form.
  EXPECT_FALSE(string_answer_text(R"({"id":3,"ok":true,"value":"a"})" + std::string(" ")).has_value());
  EXPECT_FALSE(string_answer_text(R"({"id":,"ok":true,"value":"a"})").has_value());
  EXPECT_FALSE(string_answer_text(R"({"id":3,"ok":true,"value":"})").has_value());
}

TEST(OwnUri, OnlyOurSchemeIsThePagesContent) {
  struct Case {
    const char* uri;
    bool own;
  };
  // The scheme is compared without regard to case and must be followed by the two slashes, as the
  // bare "qvjvx:" is refused. A longer scheme that merely begins with the same letters is foreign
  // too.
  const Case cases[] = {
      {"qvjvx://localhost/index.html", true},
      {"QVJVX://localhost/", true},
      {"qvjvx:", false},
      {"qvjvxx://localhost/", false},
      {"https://example.org/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_own_uri(c.uri), c.own);
  }
}

}  // namespace
}  // namespace framework
