// Every request on the app scheme is answered here; anything but a served file of the app origin is "not found".
// The callback catches whatever its body throws: nothing may unwind through GLib.

#include "shell/gtk/gtk_scheme.hpp"

#include <string>

#include "shell/core.hpp"

namespace qel::shell {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Checks the full address first, then looks up only its path; the request is finished either with
// a response or with the not-found error.
void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const config::AppContext*>(data);
    try {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!uri || !is_app_url(uri)) {
            finish_not_found(request);
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto served = serve_request(context, path ? path : "/");
        if (!served) {
            finish_not_found(request);
            return;
        }
        // The body moves into a heap string that the GBytes wraps without copying. The string is
        // deleted with the last reference to the bytes, which may be after this function has
        // returned, while WebKit still reads the stream.
        auto* body = new std::string(std::move(served->body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
        if (served->content_security_policy)
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        served->content_security_policy->c_str());
        // Takes ownership of the headers, which is why they are not released with the other
        // objects below.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        // WebKit holds its own references for as long as it reads, so the local ones can go now.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    } catch (...) {
        // Whatever can throw above runs before a finishing call, so no request is answered a
        // second time here.
        finish_not_found(request);
    }
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const config::AppContext& context) {
    // The context travels as borrowed user data, without a destroy notifier; the const removed for
    // the C signature is put back in on_scheme.
    webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), &on_scheme,
                                           const_cast<config::AppContext*>(&context), nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context);
    // Secure schemes do not count as mixed content; CORS-enabled ones can be the target of
    // cross-origin requests made under CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
}

}  // namespace qel::shell
