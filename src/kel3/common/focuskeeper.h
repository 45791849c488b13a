// Keeps the keyboard and the pointer with the program's windows where the
// window manager leaves them: one whose focus follows the mouse gives the
// keyboard to no window when a dialog closes under a still pointer, and
// takes it away when a list maps under a pointer a quick click let go.
#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

class QComboBox;

class KelFocusKeeper : public QObject {
public:
    // Watches every window of the application until it is destroyed.
    KelFocusKeeper();
    ~KelFocusKeeper() override;
    KelFocusKeeper(const KelFocusKeeper&) = delete;
    KelFocusKeeper& operator=(const KelFocusKeeper&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A modal window shown, with the window that had the keyboard then.
    struct Opened {
        QPointer<QWidget> dialog;
        QPointer<QWidget> window;
        QPointer<QWidget> focus;
    };

    void dialogShown(QWidget* dialog);
    void dialogHidden(QWidget* dialog);
    void comboPressed(QComboBox* box);
    void listHidden();

    std::vector<Opened> opened;
    // The box that holds the pointer while its list is open.
    QPointer<QComboBox> holder;
};
