// The reference of bench_app: a bare WebKitGTK window showing a trivial page, nothing else, of the
// sign-in window's size or of the size given, or a page from a file (a path or a file: address) at
// the size given (bench_app_bare [width height [page]]). Runs until killed.
#include <cstdlib>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bench-bare-window");
  const int width = argc > 2 ? std::atoi(argv[1]) : 460;
  const int height = argc > 2 ? std::atoi(argv[2]) : 640;
  gtk_window_set_default_size(GTK_WINDOW(window), width > 0 ? width : 460, height > 0 ? height : 640);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (argc > 3 && g_str_has_prefix(argv[3], "file:")) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[3]);
  } else if (argc > 3) {
    GFile* page = g_file_new_for_commandline_arg(argv[3]);
    char* uri = g_file_get_uri(page);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    g_object_unref(page);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style=\"background:#0b1020;color:#e2e8f0\">"
                              "<p>Kestro Uploader</p></body></html>",
                              "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
