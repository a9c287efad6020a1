/* The peer of the launcher's start-up: a bare GTK window with one WebKitGTK view that shows the
 * built page from its dist folder, and nothing else (no tray, no single-instance guard, no page
 * interface, no compiled-in assets). Same window title and size as the launcher, so the paint
 * probe finds and samples both the same way.
 *
 *   bare_webview DIST_DIR [--paint-on-processor]
 *
 * --paint-on-processor paints as the launcher does (no hardware acceleration), so that the two
 * can also be compared with the engine doing the same work; without it the engine's defaults
 * apply.
 *
 * The build's page links its assets absolutely ("/assets/..."), so the folder is served through
 * a custom scheme with a host rather than file://, as a shell serving compiled-in assets would. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static const char *const page_scheme = "bare";
static const char *const page_entry = "bare://page/index.html";
static const char *const window_title = "Ultima Online Morvane - Launcher";

static char *dist_dir;

static const char *mime_type_of(const char *path) {
  static const struct {
    const char *suffix, *type;
  } types[] = {
      {".html", "text/html"},     {".js", "text/javascript"}, {".css", "text/css"},
      {".png", "image/png"},      {".webp", "image/webp"},    {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},   {".woff", "font/woff"},     {".ttf", "font/ttf"},
      {".json", "application/json"},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(types); ++i)
    if (g_str_has_suffix(path, types[i].suffix)) return types[i].type;
  return "application/octet-stream";
}

static void serve_page_file(WebKitURISchemeRequest *request, gpointer unused) {
  (void)unused;
  const char *path = webkit_uri_scheme_request_get_path(request);
  /* Only files under the dist folder: no climbing out of it. */
  if (!path || strstr(path, "..")) {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a page file");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  char *file = g_build_filename(dist_dir, path, NULL);
  char *contents = NULL;
  gsize length = 0;
  GError *error = NULL;
  if (!g_file_get_contents(file, &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime_type_of(file));
  g_object_unref(stream);
  g_free(file);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
  (void)view;
  (void)unused;
  if (event == WEBKIT_LOAD_FINISHED) {
    printf("load finished\n");
    fflush(stdout);
  }
}

int main(int argc, char **argv) {
  const int paint_on_processor = argc == 3 && strcmp(argv[2], "--paint-on-processor") == 0;
  if (argc != 2 && !paint_on_processor) {
    fprintf(stderr, "usage: bare_webview DIST_DIR [--paint-on-processor]\n");
    return 2;
  }
  dist_dir = argv[1];
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, page_scheme, serve_page_file, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_title);
  gtk_window_set_default_size(GTK_WINDOW(window), 714, 505);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget *view = webkit_web_view_new_with_context(context);
  if (paint_on_processor)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_entry);
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
