#pragma once
// Scripts the shell runs in the main webview's top frame before any page
// script: the page configuration, the local-storage restore and the bridge.
#include <string>
#include <string_view>

namespace brisel::desktop {

// window.__BRISEL__={edition:"ondo",transport:"ipc"};... with the features
// member only when the marks of other makers are switched off.
std::string page_init_script(std::string_view edition, std::string_view title, std::string_view transport,
                             bool no_third_party_marks);
// Same, asking the marks switch of the home folder and the environment.
std::string page_init_script(std::string_view edition, std::string_view title, std::string_view transport);

// Puts the saved local-storage backup back when the page's storage is empty
// or older; synchronous, on the app's own origin only.
std::string_view webstore_restore_script();

// The page's bridge to the WebKit shell: window.__BRISEL_SHELL__ with
// invoke(cmd, args), channel(fn) and the frame dispatcher. Every message
// carries `token`; the native side refuses any message without it.
std::string webkit_bridge_script(std::string_view token);

// The same interface over the test shell's WebSocket at `ws_path`.
std::string test_shell_bridge_script(std::string_view ws_path);

// A JSON string literal of `s`.
std::string json_string(std::string_view s);

// 32 lower-case hex digits from the system's secure random source.
std::string random_token();

}  // namespace brisel::desktop
