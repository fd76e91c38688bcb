// Bridge calls arrive on the main thread; their answers may come from any thread and are handed back to it. The
// message callback catches whatever its body throws: nothing may unwind through GLib.

#include "shell/gtk/gtk_bridge.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <utility>

#include "shell/core.hpp"
#include "shell/gtk/main_thread.hpp"

namespace qel::shell {

namespace {

// The answer to one bridge call: holds the web view's reply object until the envelope is returned to the page,
// always on the main thread.
class GtkReplySink final : public ReplySink {
public:
    GtkReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~GtkReplySink() override {
        if (!reply_) return;
        // Not answered: let WebKit send its automatic reply, which the bridge reads as an invalid answer.
        auto* reply = reply_;
        auto* context = context_;
        const auto release = [reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (main_thread::on_main_thread()) release();
        else (void)main_thread::post(release);  // after the loop ended the objects are left to the process end
    }

    void deliver(std::string envelope) override {
        auto* reply = std::exchange(reply_, nullptr);
        auto* context = std::exchange(context_, nullptr);
        if (!reply) return;
        (void)main_thread::post([reply, context, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// A string property of a bridge message, exactly as sent (no NUL cut-off); none when absent or not a string.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (property && jsc_value_is_string(property)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(property);
        if (bytes) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            out = std::string(data ? data : "", size);
            g_bytes_unref(bytes);
        }
    }
    if (property) g_object_unref(property);
    return out;
}

// `{listen: name, on: bool}`: the page starts or stops listening for an event; nothing when the message is none.
std::optional<ListenRequest> listen_request(JSCValue* object) {
    if (!jsc_value_is_object(object) || !jsc_value_object_has_property(object, "listen")) return std::nullopt;
    auto event = string_property(object, "listen");
    JSCValue* on = jsc_value_object_get_property(object, "on");
    std::optional<ListenRequest> request;
    if (event && !event->empty() && on && jsc_value_is_boolean(on))
        request = ListenRequest{std::move(*event), jsc_value_to_boolean(on) != FALSE};
    if (on) g_object_unref(on);
    return request;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* record = static_cast<BridgeEndpoint*>(data);
    try {
        if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "listen")) {
            // Only the application's own content hears events, so only it may ask for them.
            const char* uri = webkit_web_view_get_uri(record->view);
            const auto request = listen_request(value);
            if (request && uri && is_app_url(uri)) {
                const bool before = record->listening.any();
                record->listening.apply(*request);
                const bool after = record->listening.any();
                if (after && !before) ++record->route->listening_pages;
                if (before && !after) --record->route->listening_pages;
            }
            JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            return TRUE;
        }
        std::optional<std::string> command, args;
        if (jsc_value_is_object(value)) {
            command = string_property(value, "command");
            args = string_property(value, "args");
        }
        const bool well_formed = command && args && command->find('\0') == std::string::npos;
        Responder responder(std::make_unique<GtkReplySink>(reply, jsc_value_get_context(value)),
                            well_formed ? *command : std::string());
        if (!well_formed) {
            responder.reject_text("Invalid bridge call");
            return TRUE;
        }
        // The page's address decides whether it is the application's own content; the label is the
        // window's, whatever the message says.
        const char* uri = webkit_web_view_get_uri(record->view);
        const bool app_content = uri && is_app_url(uri);
        Invocation invocation{*command, *args, record->label};
        route_invocation(record->route->context, record->route->shell, record->route->command,
                         std::move(invocation), app_content, std::move(responder));
    } catch (...) {
    }
    return TRUE;
}

}  // namespace

WebKitUserContentManager* new_bridge_content_manager(const std::string& bridge_script, BridgeEndpoint* endpoint) {
    // One content manager per window: its message handler knows the window it serves.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kBridgeHandlerName).c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + std::string(kBridgeHandlerName);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&on_bridge_message), endpoint);
    const std::string origin_pattern = std::string(kAppOriginPrefix) + "*";
    const char* allow_list[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
}

void forget_listening(BridgeEndpoint& endpoint) {
    if (!endpoint.listening.any()) return;
    endpoint.listening.clear();
    --endpoint.route->listening_pages;
}

void detach_bridge(WebKitUserContentManager* content, BridgeEndpoint* endpoint) {
    g_signal_handlers_disconnect_by_data(content, endpoint);
    forget_listening(*endpoint);
    webkit_user_content_manager_unregister_script_message_handler(content,
                                                                  std::string(kBridgeHandlerName).c_str());
    g_object_unref(content);
}

}  // namespace qel::shell
