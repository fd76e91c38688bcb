#include "shell/gtk/gtk_image_picker.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "shell/gtk/main_thread.hpp"

namespace qel::shell {

namespace {

namespace fs = std::filesystem;
using PickResult = Result<std::optional<fs::path>>;

constexpr const char* dialog_title = "Qel · 하늘 이미지 선택";
constexpr const char* filter_name = "PNG / JPEG";
// Shell patterns are case-sensitive: each letter is given in both cases.
constexpr const char* filter_patterns[] = {"*.[pP][nN][gG]", "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]"};
// How often the waiting worker looks whether the main loop still runs.
constexpr auto loop_check_interval = std::chrono::milliseconds(200);

// The answer the dialog hands to the waiting worker; set once.
class PickAnswer {
public:
    void set(PickResult result) {
        std::lock_guard lock(mutex_);
        if (result_) return;
        result_.emplace(std::move(result));
        ready_.notify_all();
    }

    // Waits for the answer; IMAGE_PICKER_FAILED once the main loop has ended without one.
    PickResult wait() {
        std::unique_lock lock(mutex_);
        while (!result_) {
            if (ready_.wait_for(lock, loop_check_interval, [&] { return result_.has_value(); })) break;
            if (!main_thread::accepting()) return fail("IMAGE_PICKER_FAILED");
        }
        return std::move(*result_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<PickResult> result_;
};

// Held by the dialog until it is destroyed.
struct DialogLink {
    std::shared_ptr<PickAnswer> answer;
};

// Whether `owner` is one of the application's live top-level windows. Only pointers are compared, so a window
// closed since its handle was taken is recognised without touching it.
bool is_live_window(void* owner) {
    GList* windows = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (item->data == owner) found = true;
    }
    g_list_free(windows);
    return found;
}

PickResult chosen_file(GtkFileChooser* chooser) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    // Local-only dialogs answer local files; a location without a local path is refused all the same.
    if (name == nullptr) return fail("LOCAL_IMAGE_REQUIRED");
    fs::path path(name);
    g_free(name);
    return std::optional<fs::path>(std::move(path));
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* link = static_cast<DialogLink*>(data);
    try {
        if (response == GTK_RESPONSE_ACCEPT) {
            link->answer->set(chosen_file(GTK_FILE_CHOOSER(dialog)));
        } else {
            link->answer->set(std::optional<fs::path>());  // cancelled or closed
        }
    } catch (...) {
        link->answer->set(fail("IMAGE_PICKER_FAILED"));
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroyed(gpointer data, GClosure*) {
    auto* link = static_cast<DialogLink*>(data);
    // Destroyed without an answer (its owner went away): the worker must not wait for ever.
    link->answer->set(fail("IMAGE_PICKER_FAILED"));
    delete link;
}

// On the main thread.
void open_dialog(void* owner, const std::shared_ptr<PickAnswer>& answer) {
    if (!is_live_window(owner)) {
        answer->set(fail("IMAGE_PICKER_FAILED"));
        return;
    }
    GtkWindow* parent = GTK_WINDOW(owner);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(dialog_title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (dialog == nullptr) {
        answer->set(fail("IMAGE_PICKER_FAILED"));
        return;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filter_name);
    for (const char* pattern : filter_patterns) gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    auto* link = new DialogLink{answer};
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), link, &on_destroyed, GConnectFlags(0));
    gtk_widget_show(dialog);
}

class GtkImagePicker final : public platform::ImagePickerPort {
public:
    PickResult pick_image(void* owner) override {
        try {
            // The dialog runs on the main loop; waiting for it there would stop that loop for good.
            if (owner == nullptr || main_thread::on_main_thread()) return fail("IMAGE_PICKER_FAILED");
            auto answer = std::make_shared<PickAnswer>();
            const auto posted = main_thread::post([owner, answer] {
                try {
                    open_dialog(owner, answer);
                } catch (...) {
                    answer->set(fail("IMAGE_PICKER_FAILED"));
                }
            });
            if (!posted) return fail("IMAGE_PICKER_FAILED");
            return answer->wait();
        } catch (...) {
            return fail("IMAGE_PICKER_FAILED");
        }
    }
};

}  // namespace

std::shared_ptr<platform::ImagePickerPort> gtk_image_picker() { return std::make_shared<GtkImagePicker>(); }

}  // namespace qel::shell
