// The base of the object editor's tab pages and of its small dialogs'
// helpers. Return and Escape go on to the dialog, which takes them for OK
// and Cancel. Controls carry their resource id as object name, so tests
// find them.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QVariant>
#include <QWidget>

class KelWindowContext;
class QComboBox;

class KelEditorPage : public QWidget {
public:
    explicit KelEditorPage(const KelWindowContext& context, QWidget* parent = nullptr)
        : QWidget(parent), context(context) {}

protected:
    const KelWindowContext& context;
};

namespace KelEditorUi {

// The child of the id (its resource id as object name) as T; null if none.
template <class T>
T* control(const QWidget* parent, int id) {
    return parent->findChild<T*>(QString::number(id));
}

// The widget, named after its resource id.
template <class T>
T* named(T* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

// Fills the combo with texts and data, sorted by text (equal texts keep
// their order), and selects the text to select, else the first entry.
void fillSortedCombo(QComboBox* combo, const std::vector<std::pair<QString, QVariant>>& entries,
                     const QString& select);

// Model texts: narrow is UTF-8, wide is code points.
inline QString fromNarrow(const std::string& text) {
    return QString::fromStdString(text);
}
inline QString fromWide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

}  // namespace KelEditorUi
