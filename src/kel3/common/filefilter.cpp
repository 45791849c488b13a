/*
 * Turns filter strings separated by bars into Qt name filters, and finds the file extension that
 * belongs to one of these. kelQtFilters makes one list entry per pair of text and patterns.
 * kelFilterSuffix works on one such entry and falls back on kelFilterExtension when the entry does
 * not list the default extension.
 */
#include "kel3/common/filefilter.h"

namespace KelFilters {
const char* const DATABASE =
    "ZO-RAK Database Files (ZRK)|*.zrk|GEDCOM 5.5 Files (GED)|*.ged|XML Files(XML)|*.xml|All "
    "Files (*.*)|*.*||";
const char* const DATABASE_GEDCOM =
    "GEDCOM 5.5 Files (GED)|*.ged|ZO-RAK Database Files (ZRK)|*.zrk|XML Files(XML)|*.xml|All "
    "Files (*.*)|*.*||";
const char* const WORKSPACE = "ZO-RAK Workspace Files (ZRW)|*.zrw|All Files (*.*)|*.*||";
}  // namespace KelFilters

QStringList kelQtFilters(const QString& filter) {
    QStringList out;
    const QStringList parts = filter.split('|');
    // "A|*.a||" splits into "A", "*.a" and two empty parts; a last part without a partner is
    // passed over.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (text.isEmpty() && patterns.isEmpty()) break;  // the closing "||"
        patterns.replace(';', ' ');
        patterns = patterns.simplified();
        if (patterns.isEmpty()) patterns = QStringLiteral("*");
        // "XML Files(XML)" with *.xml becomes "XML Files(XML) (*.xml)", while "All Files (*.*)"
        // with *.* already ends with its pattern and stays.
        if (text.endsWith(QLatin1Char(')')) &&
            text.mid(text.lastIndexOf('(') + 1).chopped(1).simplified() == patterns)
            out << text;
        else
            out << (text.isEmpty() ? patterns : text) + QStringLiteral(" (") + patterns + ')';
    }
    return out;
}

QString kelFilterExtension(const QString& qtFilter) {
    // The last parentheses hold the patterns; the text before may have its own, as in "XML
    // Files(XML) (*.xml)".
    const int open = qtFilter.lastIndexOf('(');
    const int close = qtFilter.lastIndexOf(')');
    if (open < 0 || close < open) return QString();
    const QString first = qtFilter.mid(open + 1, close - open - 1).simplified().section(' ', 0, 0);
    if (!first.startsWith(QStringLiteral("*."))) return QString();
    const QString ext = first.mid(2);
    if (ext.isEmpty() || ext.contains('*') || ext.contains('?')) return QString();
    return ext;
}

QString kelFilterSuffix(const QString& qtFilter, const QString& defaultExt) {
    const int open = qtFilter.lastIndexOf('(');
    const int close = qtFilter.lastIndexOf(')');
    if (!defaultExt.isEmpty() && open >= 0 && close > open) {
        const QStringList patterns =
            qtFilter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
        // The match ignores case but returns the caller's spelling: "zrk" for a filter with *.ZRK.
        for (const QString& pattern : patterns)
            if (pattern.compare(QStringLiteral("*.") + defaultExt, Qt::CaseInsensitive) == 0)
                return defaultExt;
    }
    const QString ext = kelFilterExtension(qtFilter);
    return ext.isEmpty() ? defaultExt : ext;
}
