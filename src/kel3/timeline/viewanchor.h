// What the user looks at in a timeline pane, kept through a change of time
// unit or scale factor (the time-unit box, the zoom buttons, the wheel).
// A place on the screen is worked out in the units of the level it was seen
// at and put back in the units of the new one: the selected object stays
// where it was when it was in view; else the events in view stay in view;
// else the date in the middle of the pane stays there.
#pragma once

#include <functional>
#include <vector>

#include "kel/time/ktime.h"

class KelOVCache;
class KelWindowContext;

class KelViewAnchor {
public:
    // Runs the change of the cache's unit or scale factor, then moves its
    // first date so that the pane shows what it showed before. While the view
    // has not moved since the last change, the place kept is that of the
    // last change: a coarse unit holds it only to its unit, and going back
    // comes home.
    static void keepThrough(const KelWindowContext& context, KelOVCache& cache,
                            const std::function<void()>& change);

    // What the pane of the cache shows now.
    static KelViewAnchor capture(const KelWindowContext& context, const KelOVCache& cache);
    // After the change: moves the first date so that it shows it again.
    void restore(KelOVCache& cache) const;

    enum Kind { NOTHING, SELECTED, EVENTS, MIDDLE };
    Kind getKind() const { return kind; }

private:
    struct Span {
        KelTime start, end;
    };
    Kind kind = NOTHING;
    KelTime date;              // the date held at x
    double x = 0;              // pixels from the pane's left edge
    std::vector<Span> inView;  // the visible parts of the events in view
};
