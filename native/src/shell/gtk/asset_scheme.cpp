/*
 * Serves the page's assets to the web view through a custom URI scheme. Each request's URI is
 * parsed and accepted only when its host matches page_host. The path is then mapped to a resource
 * key by resource_key_for and looked up in the process's registered GResources. A found resource
 * is answered with status 200 and the content type that content_type_for gives for its key;
 * anything else gets a plain-text 404 naming the requested URI. register_page_scheme installs
 * serve as the handler and marks the scheme secure and CORS-enabled in the context's security
 * manager.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <optional>

#include "shell/page/page_origin.hpp"

namespace morvane::shell {

inline constexpr std::string_view page_not_found_text = "not found: {}";

namespace {

// The body is copied with g_strdup so the memory stream owns its own bytes and frees them with
// g_free, since the local std::string is gone once this returns.
void finish_not_found(WebKitURISchemeRequest* request, std::string_view what) {
    const std::string body = fmt::format(page_not_found_text, what);
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()),
                                                               static_cast<gssize>(body.size()), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A URI that fails to parse, has no host, or names another host leaves key empty and is answered
// with 404. The host comparison ignores ASCII case.
void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
    std::optional<std::string> key;
    if (host && g_ascii_strcasecmp(host, std::string(page_host).c_str()) == 0) {
        key = resource_key_for(g_uri_get_path(parsed));
    }
    // Released here, before either early return, so every path frees the parsed URI exactly once.
    if (parsed) g_uri_unref(parsed);
    if (!key) return finish_not_found(request, uri);

    // Searches every registered resource bundle; a key with no resource gives NULL and the same
    // 404 as a bad host.
    GBytes* data = g_resources_lookup_data(key->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!data) return finish_not_found(request, uri);

    // The stream keeps its own reference to data, so dropping this function's reference at the end
    // does not end the body.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type_for(*key).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

}  // namespace

// No user data and no destroy notify: serve ignores its user-data argument.
void register_page_scheme(WebKitWebContext* context) {
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    // Secure, so the page may reach HTTPS (and loopback HTTP) servers; CORS-enabled, so its
    // requests to the shard API leave with an Origin the server can answer.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace morvane::shell
