/*
 * Decides what a page may call, which embedded file answers a request, which addresses and windows
 * are acceptable, and what script each page starts with. The functions keep no state between
 * calls: they work on the context or options passed in, and return values or errors. A command
 * call passes the permission check before its handler sees it, and a file request goes from key
 * lookup through decompression to the policy header. Window validation builds on the label and
 * address checks, so a page that cannot be turned into an app address is refused there too.
 */
#include "shell/core.hpp"

#include "support/app_data.hpp"

#include <cstdlib>
#include <exception>

#include <brotli/decode.h>
#include <nlohmann/json.hpp>

namespace qel::shell {

// --- command calls ----------------------------------------------------------------------------------------------

void route_invocation(const config::AppContext& context, Shell& shell, const CommandHandler& handler,
                      Invocation invocation, bool from_app_content, Responder responder) {
    // The permission check comes before the handler check, so a refused command gets the same
    // answer whether or not a handler is set.
    if (!config::command_permitted(context.authority, invocation.command, invocation.window_label,
                                   from_app_content)) {
        responder.reject_text(config::command_not_allowed_text(invocation.command));
        return;
    }
    if (!handler) {
        responder.reject_text(command_not_found_text(invocation.command));
        return;
    }
    try {
        handler(shell, std::move(invocation), std::move(responder));
    } catch (...) {
        // The handler owned the responder: if it had not answered, unwinding rejected the call already.
        // Nothing of the exception travels further than this.
    }
}

// --- file serving -----------------------------------------------------------------------------------------------

Result<std::string> decompress_embedded(const config::EmbeddedFile& file) {
    // The buffer has exactly the recorded size. `decoded` goes in as the capacity and comes out as
    // the number of bytes written.
    std::string out(file.size, '\0');
    std::size_t decoded = file.size;
    // An empty output buffer still needs a valid pointer for the decoder.
    char empty = 0;
    const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                                reinterpret_cast<uint8_t*>(out.empty() ? &empty : out.data()));
    // Both tests are needed. A stream longer than the buffer does not end in success, while a
    // shorter one does: with a recorded size of 10 and 7 bytes decoded, only the size comparison
    // catches the mismatch.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return fail(kAssetCorrupt);
    return out;
}

// The first key present wins. "/settings" tries "/settings", "/settings.html",
// "/settings/index.html" and then "/index.html", so a page address handled by the front end still
// loads the start page. The same fallback answers a missing script or image, and kAssetNotFound
// comes back only when the map has no "/index.html" either.
Result<ServedFile> serve_request(const config::AppContext& context, std::string_view path) {
    std::string_view relative = path;
    // One leading slash at most is removed, since `base` puts one back: "/a.js" and "a.js" both
    // look up "/a.js".
    if (relative.starts_with('/')) relative.remove_prefix(1);
    if (relative.empty()) relative = "index.html";
    const std::string base = "/" + std::string(relative);
    const std::string candidates[] = {base, base + ".html", base + "/index.html", "/index.html"};
    const config::EmbeddedFile* found = nullptr;
    for (const auto& key : candidates) {
        found = config::find_embedded_file(context.files, key);
        if (found) break;
    }
    if (!found) return fail(kAssetNotFound);
    auto body = decompress_embedded(*found);
    if (!body) return std::unexpected(body.error());
    // Key, media type and policy come from the file found, not from the path asked for.
    // "/settings" answered by "/index.html" therefore still gets the HTML policy, although the
    // request has no ".html" ending.
    ServedFile served{std::string(found->key), std::move(*body), std::string(found->media_type), std::nullopt};
    if (served.key.ends_with(".html"))
        served.content_security_policy =
            config::html_policy_header(context.config.security.csp, context.files, served.key);
    return served;
}

// --- origin -----------------------------------------------------------------------------------------------------

bool is_app_url(std::string_view uri) { return uri.starts_with(kAppOriginPrefix); }

std::optional<std::string> app_url_for(std::string_view page) {
    // Only a path inside the app origin: no scheme, no authority, no way out by "//" or a backslash.
    if (page.starts_with("//") || page.find('\\') != std::string_view::npos) return std::nullopt;
    // A colon is refused only before the query or fragment, where it could end a scheme: "data:x"
    // fails, "index.html?at=10:30" passes. Without '?' or '#', the position is npos and substr
    // takes the whole page.
    const auto end_of_path = page.find_first_of("?#");
    const auto path = page.substr(0, end_of_path);
    if (path.find(':') != std::string_view::npos) return std::nullopt;
    // Spaces and control characters are refused in the query and fragment as well. The unsigned
    // type matters: as a signed char, a UTF-8 byte from 0x80 up would be negative and count as
    // below 0x20.
    for (unsigned char c : page)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    if (page.starts_with('/')) page.remove_prefix(1);
    return std::string(kAppOriginPrefix) + std::string(page);
}

// --- windows ----------------------------------------------------------------------------------------------------

WindowOptions window_options_from_config(const config::WindowConfig& window) {
    // Fields not assigned below keep the defaults of WindowOptions.
    WindowOptions options;
    options.label = window.label;
    options.url = window.url;
    options.title = window.title;
    options.size = {window.width, window.height};
    // One configured bound is enough to set a limit, and the other side gets a value that does not
    // restrict: a minimum width of 400 alone becomes {400, 0}, a maximum width of 800 alone {800,
    // 1e9}.
    if (window.min_width || window.min_height)
        options.min_size = LogicalSize{window.min_width.value_or(0), window.min_height.value_or(0)};
    if (window.max_width || window.max_height)
        options.max_size = LogicalSize{window.max_width.value_or(1e9), window.max_height.value_or(1e9)};
    // A position needs both coordinates; a lone x or y is ignored.
    if (window.x && window.y) options.position = LogicalPosition{*window.x, *window.y};
    options.center = window.center;
    return options;
}

bool valid_window_label(std::string_view label) {
    if (label.empty() || label.size() > 128) return false;
    // The ranges are spelled out instead of using isalnum, whose answer depends on the locale.
    // Bytes of non-ASCII letters match no range, so such a label is refused.
    for (unsigned char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '/' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// Checks run in the order label, url, size, and the first failure is the one reported, with its
// name in the error's field.
Status validate_window_options(const WindowOptions& options) {
    if (!valid_window_label(options.label)) return fail(app_error_with_field(new_app_error(kInvalidWindow), "label"));
    if (!app_url_for(options.url)) return fail(app_error_with_field(new_app_error(kInvalidWindow), "url"));
    // Both bounds are exclusive, so 0 and 1e6 fail. NaN fails too, because every comparison with
    // it is false.
    const auto positive = [](LogicalSize s) { return s.width > 0 && s.height > 0 && s.width < 1e6 && s.height < 1e6; };
    if (!positive(options.size)) return fail(app_error_with_field(new_app_error(kInvalidWindow), "size"));
    return {};
}

// --- bridge -----------------------------------------------------------------------------------------------------

std::string bridge_script(const config::BridgeNames& names) {
    // Turns a text into a quoted and escaped JSON string, which the script can use directly as a
    // literal: qel becomes "qel" with its quotes. The tokens in the script therefore stand without
    // quotes of their own.
    const auto js = [](std::string_view text) { return nlohmann::json(std::string(text)).dump(); };
    // Everything the script relies on is taken before any page script runs, so a page that later replaces
    // JSON, Promise or the message channel does not change what a call sends or how its answer is read.
    std::string script = R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@HANDLER@];
  if (!channel || typeof channel.postMessage !== "function") return;
  var post = channel.postMessage;
  var call = Function.prototype.call;
  var apply = function (fn, self, arg) { return call.call(fn, self, arg); };
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var LocalPromise = Promise;
  var then = Promise.prototype.then;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var toText = String;
  function invoke(command, args) {
    return new LocalPromise(function (resolve, reject) {
      if (typeof command !== "string") { reject("Command name must be a text"); return; }
      var text;
      try { text = args === undefined ? "{}" : stringify(args); } catch (error) { reject(toText(error)); return; }
      if (typeof text !== "string") text = "{}";
      var pending;
      try { pending = apply(post, channel, { command: command, args: text }); }
      catch (error) { reject(toText(error && error.message || error)); return; }
      call.call(then, pending, function (reply) {
        var envelope;
        try { envelope = parse(reply); } catch (error) { reject("Invalid answer from the desktop app"); return; }
        if (envelope && envelope.ok === true) resolve(envelope.value);
        else if (typeof envelope === "object" && envelope !== null && "error" in envelope) reject(envelope.error);
        else reject("Invalid answer from the desktop app");
      }, function (error) {
        reject(toText(error && error.message || error));
      });
    });
  }
  // Events reach a page only while it listens: the page's listeners are counted per event name here, and the
  // shell is told when the first one starts and the last one stops. A new document starts with none.
  var addListener = EventTarget.prototype.addEventListener;
  var removeListener = EventTarget.prototype.removeEventListener;
  var counts = Object.create(null);
  function tell(name, on) {
    try {
      var told = apply(post, channel, { listen: name, on: on });
      if (told) call.call(then, told, undefined, function () {});
    } catch (error) {}
  }
  function listen(name, handler) {
    if (typeof name !== "string" || name === "") throw new TypeError("Event name must be a text");
    if (typeof handler !== "function") throw new TypeError("Event handler must be a function");
    var receive = function (event) { call.call(handler, undefined, event.detail); };
    call.call(addListener, window, name, receive);
    counts[name] = (counts[name] || 0) + 1;
    if (counts[name] === 1) tell(name, true);
    var active = true;
    return function unlisten() {
      if (!active) return;
      active = false;
      call.call(removeListener, window, name, receive);
      counts[name] -= 1;
      if (counts[name] === 0) { delete counts[name]; tell(name, false); }
    };
  }
  defineProperty(invoke, "listen", { value: freeze(listen), writable: false, configurable: false, enumerable: false });
  defineProperty(window, @ENTRY@, { value: freeze(invoke), writable: false, configurable: false, enumerable: false });
  defineProperty(window, @MARKER@, { value: true, writable: false, configurable: false, enumerable: false });
})();
)JS";
    // The search resumes behind the inserted value, so a value that contains its own token is not
    // expanded again and the loop ends.
    const auto replace = [&](std::string_view token, const std::string& value) {
        for (auto pos = script.find(token); pos != std::string::npos; pos = script.find(token, pos + value.size()))
            script.replace(pos, token.size(), value);
    };
    // The script returns before defining anything when the message channel is absent, and defines
    // the marker last, so a page with the marker also has the entry point. Its listener counts
    // send one message per change: two listeners for a name send `on: true` once, and `on: false`
    // only after both have stopped.
    replace("@HANDLER@", js(kBridgeHandlerName));
    replace("@ENTRY@", js(names.entry));
    replace("@MARKER@", js(names.marker));
    return script;
}

// --- application data -------------------------------------------------------------------------------------------

Result<std::filesystem::path> resolve_app_data_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv_fn, std::string_view identifier) {
    // The same rule as the smoke check's, so both modes work on the same files.
    auto base = support::user_data_base_dir(
        [&](std::string_view name) { return getenv_fn(std::string(name).c_str()); });
    if (!base) return std::unexpected(std::move(base.error()));
    // The identifier has to be a relative name: the path operator drops the base when its right
    // side is absolute.
    return *base / std::string(identifier);
}

// Supplies the process environment as the lookup; the rule itself stays in the overload above.
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
    return resolve_app_data_dir([](const char* name) { return support::process_environment(name); }, identifier);
}

}  // namespace qel::shell
