// NoxUserView: a view whose folders and entries are chosen by hand and kept
// in its view file ("<views dir>/<name>.qy"); filter views keep their
// folders, criteria and sorter in the same format.
#pragma once

#include "noxcore/framework/view.h"

#include <iosfwd>
#include <string>

class NoxPhysicalDirs;

class NoxUserView : public NoxView {
public:
    explicit NoxUserView(const std::string& viewName);
    ~NoxUserView() override;

    NoxViewKind getKind() const override { return NoxViewKind(NoxViewKind::USER); }
    // Fills the view from its file; without a file the view stays empty and
    // is marked modified.
    void readFromFile(NoxPhysicalDirs* set);
    void updateFile();
    void save() override;
    void createFile();
    std::string getFilePath() const;

    // The records after the header, as readFromFile reads them.
    void read(std::istream& in, NoxPhysicalDirs* set);
    // The whole file content; a folder whose name cannot be read back is
    // left out with an error line.
    void write(std::ostream& out);
};

// The view file of a tag: the views directory joined with "<tag>.qy".
std::string getViewFilePathOf(const std::string& tag);

// Tokens of a view file path field: a plain word, or a double-quoted text in
// which a quote and the backslashes before a quote or the closing quote are
// escaped with a backslash.
std::string viewFileToken(const std::string& text, bool alwaysQuoted);
