#include "kel3/common/besidewindow.h"

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

// Runs show on the window's thread and waits for it; its exception is thrown
// again here.
void callOnWindowThread(const std::function<void()>& show) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        show();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                show();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

// Shorter work shows no dialog: a flash of one would only disturb.
constexpr int kShowAfterMs = 700;

// The job's messages and questions, shown on the window's thread where the
// messenger's dialogs live; the job waits for the answer.
class WindowThreadMessenger : public KelMessenger {
public:
    explicit WindowThreadMessenger(KelMessenger* inner) : inner(inner) {}
    void message(const std::string& text) override {
        call([&] { inner->message(text); });
    }
    void warning(const std::string& text) override {
        call([&] { inner->warning(text); });
    }
    void error(const std::string& text) override {
        call([&] { inner->error(text); });
    }
    bool askW(const std::wstring& question) override {
        bool yes = false;
        call([&] { yes = inner->askW(question); });
        return yes;
    }
    bool ask(const std::string& question) override {
        bool yes = false;
        call([&] { yes = inner->ask(question); });
        return yes;
    }

private:
    static void call(const std::function<void()>& show) { callOnWindowThread(show); }
    KelMessenger* inner;
};

// What the job's thread hands the window when it ends.
struct Ending {
    bool ended = false;
    std::exception_ptr failure;
    QEventLoop* loop = nullptr;
    QPointer<QDialog> dialog;
};

// Cancel, the Escape key and the window's close button all ask the job to
// stop; the dialog closes once it has.
class BesideDialog : public QDialog {
public:
    BesideDialog(QWidget* owner, KelBesideWindowWork& work, bool cancellable)
        : QDialog(owner), work(work), cancellable(cancellable) {}
    QPushButton* cancelButton = nullptr;
    QLabel* label = nullptr;

    void reject() override {
        if (!cancellable || work.cancelled) return;
        work.cancelled = true;
        if (cancelButton) cancelButton->setEnabled(false);
        if (label) label->setText(QStringLiteral("Cancelling..."));
    }

private:
    KelBesideWindowWork& work;
    bool cancellable;
};

}  // namespace

void KelBesideWindowListener::progress(std::uint32_t, std::int32_t) {
    work.done.fetch_add(1, std::memory_order_relaxed);
    if (work.cancelled.load(std::memory_order_relaxed)) throw QyThreadExit{0};
}

void KelBesideWindowListener::onWindowThread(const std::function<void()>& change) {
    callOnWindowThread(change);
}

QVBoxLayout* kelBesideDialogLayout(QDialog& dialog, const QString& text) {
    dialog.setWindowTitle(QStringLiteral("ZO-RAK Razezira"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    return layout;
}

bool kelRunBesideWindow(QWidget* owner, const QString& text, KelBesideWindowWork& work,
                        bool cancellable, const std::function<void()>& job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) {
        job();
        return true;
    }
    WindowThreadMessenger forward(KelMessenger::instance());
    KelMessenger* const previous = KelMessenger::setInstance(&forward);
    const auto restore = qScopeGuard([previous] { KelMessenger::setInstance(previous); });
    // The views show what they read from the model, which the job may be
    // filling: they keep their last picture until it ends. Menus, tool bars
    // and bars read nothing of it and go on painting, as does the dialog.
    std::vector<QPointer<QWidget>> held;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* frame = qobject_cast<QMainWindow*>(window);
        QWidget* views = frame && frame->isVisible() ? frame->centralWidget() : nullptr;
        if (views && views->updatesEnabled()) {
            views->setUpdatesEnabled(false);
            held.emplace_back(views);
        }
    }
    const auto release = qScopeGuard([&held] {
        for (const QPointer<QWidget>& part : held)
            if (part) part->setUpdatesEnabled(true);
    });
    auto ending = std::make_shared<Ending>();
    std::thread worker([&job, ending, app] {
        try {
            job();
        } catch (const QyThreadExit&) {
            // The job stopped for Cancel and kept nothing.
        } catch (...) {
            ending->failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            app,
            [ending] {
                ending->ended = true;
                if (ending->loop) ending->loop->quit();
                if (ending->dialog) ending->dialog->done(QDialog::Accepted);
            },
            Qt::QueuedConnection);
    });
    {
        // Until the dialog shows, the window paints but takes no input.
        QEventLoop loop;
        ending->loop = &loop;
        QTimer::singleShot(kShowAfterMs, &loop, &QEventLoop::quit);
        if (!ending->ended) loop.exec(QEventLoop::ExcludeUserInputEvents);
        ending->loop = nullptr;
    }
    if (!ending->ended) {
        BesideDialog dialog(owner, work, cancellable);
        dialog.setObjectName(QStringLiteral("besidewindow"));
        QVBoxLayout* layout = kelBesideDialogLayout(dialog, text);
        dialog.label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
        auto* bar = new QProgressBar(&dialog);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setRange(0, 0);  // how much is to come is not known
        bar->setTextVisible(false);
        layout->addWidget(bar);
        auto* done = new QLabel(&dialog);
        done->setObjectName(QStringLiteral("done"));
        done->setTextFormat(Qt::PlainText);
        layout->addWidget(done);
        auto* ticks = new QTimer(&dialog);
        QObject::connect(ticks, &QTimer::timeout, done, [done, &work] {
            const std::uint64_t count = work.done.load(std::memory_order_relaxed);
            if (count > 0)
                done->setText(QLocale::system().toString(static_cast<qulonglong>(count)) +
                              QStringLiteral(" objects read"));
        });
        ticks->start(200);
        if (cancellable) {
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
            cancel->setObjectName(QStringLiteral("2"));
            QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
            layout->addWidget(cancel);
            dialog.cancelButton = cancel;
        }
        ending->dialog = &dialog;
        // A busy cursor of the caller would hide that Cancel can be clicked.
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        dialog.exec();
        QGuiApplication::restoreOverrideCursor();
        ending->dialog = nullptr;
    }
    // A dialog closed by the application's end still waits for the job.
    while (!ending->ended) {
        QEventLoop loop;
        ending->loop = &loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        ending->loop = nullptr;
    }
    worker.join();
    if (ending->failure) std::rethrow_exception(ending->failure);
    return !work.cancelled;
}
