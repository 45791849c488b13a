/*
 * Fills a combo box from pairs of text and data and picks the entry to show. The sort works on a
 * copy, so the caller's list keeps its own order.
 */
#include "kel3/editor/editorpage.h"

#include <algorithm>

#include <QComboBox>

namespace KelEditorUi {

void fillSortedCombo(QComboBox* combo, const std::vector<std::pair<QString, QVariant>>& entries,
                     const QString& select) {
    std::vector<std::pair<QString, QVariant>> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    combo->clear();
    int selected = -1;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        combo->addItem(sorted[i].first, sorted[i].second);
        if (selected < 0 && sorted[i].first == select) selected = static_cast<int>(i);
    }
    // With no entries the index stays -1, which leaves the combo without a selection.
    if (selected < 0 && !sorted.empty()) selected = 0;
    combo->setCurrentIndex(selected);
}

}  // namespace KelEditorUi
