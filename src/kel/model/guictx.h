// The process-wide display context: the current workspace, the display
// switches, and the time-scale level and scale factor of the timeline.
#pragma once

#include <map>
#include <string>

#include "kel/model/kident.h"
#include "kel/model/workspace.h"
#include "kel/time/ktime.h"

class GTimeScaleLevel;

class KelGuiContext {
public:
    // Made on first use, so that it exists before anything asks for it.
    static KelGuiContext* instance();
    static void deleteInstance();
    // The application model deletes the time-scale levels with itself; the
    // context outlives it and takes a fresh level at next use.
    static void forgetLevel();

    KelGuiContext(const KelGuiContext&) = delete;
    KelGuiContext& operator=(const KelGuiContext&) = delete;

    KelWorkspace& getWorkspace() { return workspace; }

    void setFlag(const std::string& name, bool value) { flags[name] = value; }
    // False for a switch never set; nothing is inserted.
    bool getFlag(const std::string& name) const;
    const std::map<std::string, bool>& getFlags() const { return flags; }

    // Copies the display state into the workspace before it is saved.
    void prepareWorkspaceViews();

    // Shortcuts to the application model's selected object.
    bool hasSelection() const;
    KelUIdent& getSelectedObject();

    const KelTime& getFirstVisibleDate() const { return firstVisibleDate; }
    void setFirstVisibleDate(const KelTime& date);
    int getScaleFactor() const { return scaleFactor; }
    void setScaleFactor(int sf);
    void setTimeUnit(const KelTimeUnit& unit, bool recompute);
    KelTimeUnit getSubDivisionUnit() const;
    GTimeScaleLevel* getLevel() const;
    int getStyle() const { return style; }
    void setStyle(const int& value) { style = value; }

private:
    KelGuiContext();
    ~KelGuiContext() = default;

    KelTime firstVisibleDate;
    int scaleFactor = 5;
    // Null after the levels were deleted; see getLevel.
    mutable GTimeScaleLevel* level;
    int style = 1;
    KelWorkspace workspace;
    std::map<std::string, bool> flags;

    static KelGuiContext* s_instance;
};
