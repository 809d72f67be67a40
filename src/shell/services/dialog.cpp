// The dialog service: native file pickers (GtkFileChooserNative) and message boxes
// (GtkMessageDialog), both without blocking the event loop. Its start script shows the page's
// window.alert in the native message box.
#include <gtk/gtk.h>

#include "base/text_utils.h"
#include "shell/glib_ptr.h"
#include "shell/services/services.h"

namespace kestro::shell::services {
namespace {

// Turns page calls into GTK dialogs whose answers arrive after the command has returned. The open
// and save commands share run_chooser, which decodes the options, builds the chooser and shows it;
// the message command builds its box in place. Both copy the call's respond function to the heap
// and tie that copy to the dialog's "response" signal, whose closure frees it. The response
// handler must answer first and release the dialog second, since releasing it lets that copy go.
constexpr const char* kAlertScript = R"JS((function () {
  var ipc = window.__KESTRO_IPC__;
  if (!ipc) return;
  window.alert = function (message) {
    ipc.invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) })["catch"](function (err) {
      console.error("[dialog]", err);
    });
  };
})();
)JS";

GtkWindow* parent_of(const ServiceCall& c) {
  // Null is a valid parent for both kinds of dialog: it then opens without being attached to a
  // window.
  return c.window && c.window->alive() && c.window->gtk_window() ? GTK_WINDOW(c.window->gtk_window()) : nullptr;
}

std::string str(const json& o, const char* key, std::string fallback = {}) {
  // Lenient on purpose of its callers: a key that is absent or holds another type gives the
  // fallback, not a refusal. An empty string is a string and is kept, so an empty title does not
  // bring back the default one.
  return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : fallback;
}
bool flag(const json& o, const char* key) {
  // Only a JSON true counts; 1 or "true" reads as false.
  return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

// The call's options: an object, or none (absent or null).
json options_of(const ServiceCall& c) {
  const auto options = [](const json& v) -> std::any {
    // Null becomes an empty object, so run_chooser and its helpers can look keys up without a null
    // case. Both returns put a json into the std::any, the type the record is read back as.
    if (v.is_null()) return json::object();
    if (!v.is_object()) throw std::runtime_error("expected an object");
    return v;
  };
  return decode_args(c, {{"options", ipc::ArgKind::OptRecord}}, {{"options", options}}).record<json>("options");
}

struct FreeFileNames {
  // GTK hands over the list together with its strings, so both the nodes and each name have to be
  // freed.
  void operator()(GSList* l) const { g_slist_free_full(l, g_free); }
};
using FileNames = std::unique_ptr<GSList, FreeFileNames>;

// One open chooser: it keeps the dialog alive until the user answers it.
struct Pending {
  std::function<void(bool, json)> respond;
  bool multiple = false;
  // The record owns the dialog, and the dialog's signal closure owns the record. This cycle keeps
  // both alive while the chooser is open; resetting this pointer in the response handler is what
  // breaks it.
  GObjectPtr<GtkFileChooserNative> dialog;
};

void add_filters(GtkFileChooser* chooser, const json& opts) {
  if (!opts.contains("filters") || !opts["filters"].is_array()) return;
  for (const auto& f : opts["filters"]) {
    // Malformed filters and extensions are skipped one by one, so the rest of the list still
    // applies.
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, str(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        const std::string ext = e.get<std::string>();
        // Taken apart from the others because the general path would make "*.*" of it, which
        // leaves out names without a dot.
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Case-insensitive extension: "*.[jJ][pP][gG]".
        std::string pattern = "*.";
        for (char ch : ext) {
          // isalpha and toupper are undefined for negative values, which a plain char can hold for
          // bytes of non-ASCII text.
          const auto u = static_cast<unsigned char>(ch);
          if (std::isalpha(u)) {
            pattern += '[';
            pattern += base::to_lower_ascii(ch);
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
          } else {
            // Characters that are not letters go in unchanged: "mp3" gives "*.[mM][pP]3".
            pattern += ch;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void set_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  // An existing directory only sets the starting folder, and no file name is suggested even when
  // saving.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  GMallocPtr<gchar> dir(g_path_get_dirname(path.c_str()));
  GMallocPtr<gchar> base(g_path_get_basename(path.c_str()));
  // For "/data/out/a.txt" the chooser starts in "/data/out" if that folder exists. Saving then
  // proposes the name "a.txt" whether or not the file exists; opening preselects the file only if
  // it does.
  if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir.get());
  if (saving)
    gtk_file_chooser_set_current_name(chooser, base.get());
  else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    gtk_file_chooser_set_filename(chooser, path.c_str());
}

void run_chooser(ServiceCall& c, bool saving) {
  const json opts = options_of(c);
  // The directory and multiple options count only for opening; a save call that carries them gets
  // an ordinary save dialog for one file.
  const bool directory = !saving && flag(opts, "directory");
  const GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title =
      str(opts, "title", saving ? "Salvar arquivo" : (directory ? "Selecionar pasta" : "Abrir arquivo"));
  // respond is copied because the ServiceCall is only borrowed for this function, while the user's
  // answer comes later from the event loop.
  auto* pending = new Pending{c.respond, !saving && flag(opts, "multiple"),
                              adopt(gtk_file_chooser_native_new(title.c_str(), parent_of(c), action,
                                                                saving ? "_Salvar" : "_Abrir", "_Cancelar"))};
  GtkFileChooserNative* native = pending->dialog.get();
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
  // GTK then asks the user before it accepts the name of an existing file, so the page receives a
  // path whose replacement was confirmed.
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, opts);
  set_default_path(chooser, str(opts, "defaultPath"), saving);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Connected with a destroy notify, so the record is deleted with the closure, even if the dialog
  // goes without a response.
  g_signal_connect_data(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // Stays null when the user cancels: that is reported as a successful call with no choice,
        // not as an error. On acceptance, multiple gives an array even for a single file, and
        // otherwise the path alone is sent.
        json answer = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          FileNames files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
          json list = json::array();
          for (GSList* it = files.get(); it; it = it->next) list.push_back(static_cast<char*>(it->data));
          if (p->multiple)
            answer = list;
          else if (!list.empty())
            answer = list[0];
        }
        p->respond(true, answer);
        // Drops whatever the callback holds right away, as GTK may keep the dialog, and the record
        // with it, until the signal has been delivered. The record must not be used after the
        // reset that follows.
        p->respond = nullptr;
        p->dialog.reset();  // the dialog goes, and this record with it
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

Service dialog() {
  Service s;
  s.name = "dialog";
  // With this script alert() returns at once and does not hold up the page until the box is
  // closed, as the browser's own does. A failed call is only logged to the console.
  s.start_script = kAlertScript;
  s.commands["open"] = [](ServiceCall& c) { run_chooser(c, false); };
  s.commands["save"] = [](ServiceCall& c) { run_chooser(c, true); };
  s.commands["message"] = [](ServiceCall& c) {
    using K = ipc::ArgKind;
    const ipc::Args a = decode_args(c, {{"message", K::OptText, ipc::kMaxLargeTextBytes},
                                        {"title", K::OptText},
                                        {"kind", K::OptText},
                                        {"buttons", K::OptText},
                                        {"okButtonLabel", K::OptText},
                                        {"cancelButtonLabel", K::OptText}});
    const std::string message = a.opt_text("message").value_or("");
    const std::string title = a.opt_text("title").value_or("Kestro Uploader");
    const std::string kind = a.opt_text("kind").value_or("info");
    const std::string buttons = a.opt_text("buttons").value_or("Ok");
    // An unknown kind is shown as plain information and is not refused.
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    const bool two = buttons == "OkCancel" || buttons == "YesNo";
    // Only the kind "info", which is also the default, turns into a question when there are two
    // buttons; a warning or an error keeps its own type.
    if (two && kind == "info") type = GTK_MESSAGE_QUESTION;
    // The message goes through "%s" because the argument is a printf format: a "%" in the page's
    // text would otherwise be read as a directive. GTK adds no buttons, so the labels below are
    // the only ones.
    GtkWidget* dlg =
        gtk_message_dialog_new(parent_of(c), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), title.c_str());
    if (two) {
      const bool yes_no = buttons == "YesNo";
      gtk_dialog_add_button(GTK_DIALOG(dlg),
                            a.opt_text("cancelButtonLabel").value_or(yes_no ? "Não" : "Cancelar").c_str(),
                            GTK_RESPONSE_CANCEL);
    }
    // Added after the cancel button, as GTK lays buttons out in the order they are added. It is
    // present for every value of buttons, so an unknown value gives a box with OK alone.
    gtk_dialog_add_button(GTK_DIALOG(dlg),
                          a.opt_text("okButtonLabel").value_or(buttons == "YesNo" ? "Sim" : "OK").c_str(),
                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    auto* respond = new std::function<void(bool, json)>(c.respond);
    g_signal_connect_data(
        dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          // Escape or closing the box gives a response other than OK, so the page receives false
          // for these just as for the cancel button.
          auto* r = static_cast<std::function<void(bool, json)>*>(data);
          (*r)(true, json(response == GTK_RESPONSE_OK));
          // Destroying the dialog disconnects the handler and frees r, so the answer has to be
          // given before this.
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        respond, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool, json)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dlg);
  };
  return s;
}

}  // namespace kestro::shell::services
