// The rejection text of an argument the page sent wrong, the same for every
// service of the framework and every command of the application.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// "invalid args `<key>` for command `<command>`: <reason>".
inline std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

}  // namespace framework
