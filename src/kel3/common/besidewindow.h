// Long work on a file (open, import, save, export) on a thread of its own
// while the window keeps painting and handling its events: past a short wait
// a modal dialog names the file, shows a moving bar with what was done so
// far, and Cancel where the work can stop without harm.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <QString>

#include "kel/model/progresslistener.h"

class QDialog;
class QVBoxLayout;
class QWidget;

// What the work and the window share.
struct KelBesideWindowWork {
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> done{0};  // objects or records so far
};

// Counts the objects read and, once the user cancelled, ends the reading.
class KelBesideWindowListener : public AbstractKelProgressListener {
public:
    explicit KelBesideWindowListener(KelBesideWindowWork& work) : work(work) {}
    void progress(std::uint32_t dbid, std::int32_t count) override;
    bool isCancelled() const override { return work.cancelled; }
    void onWindowThread(const std::function<void()>& change) override;

private:
    KelBesideWindowWork& work;
};

// Runs job beside the window and returns once it has ended: false when the
// user cancelled it (Cancel is offered only when cancellable). text names
// the work and its file. An exception of the job is thrown again here, on
// the window's thread; messages and questions of the job are shown on the
// window's thread. Off the window's thread the job runs here.
bool kelRunBesideWindow(QWidget* owner, const QString& text, KelBesideWindowWork& work,
                        bool cancellable, const std::function<void()>& job);

// Sets up a dialog of work beside the window: the program's title, modal,
// and the text on top, shown as it stands (it may hold a file name or an
// address, never read as markup). Gives the layout the rest goes into.
QVBoxLayout* kelBesideDialogLayout(QDialog& dialog, const QString& text);
