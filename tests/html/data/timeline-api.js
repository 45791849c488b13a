// Stands in for the SIMILE widget's API script in tests: it defines the
// names the published script defines and writes every call into the page,
// where the test reads it back; script errors are written there too.
(function () {
    "use strict";
    var lines = [];
    function record(text) {
        lines.push(text);
        var out = document.getElementById("zorak-calls");
        if (!out && document.body) {
            out = document.createElement("pre");
            out.id = "zorak-calls";
            document.body.appendChild(out);
        }
        if (out) out.textContent = lines.join("\n");
    }
    window.addEventListener("error", function (e) {
        record("ERROR " + e.message);
    });
    var units = ["MILLISECOND", "SECOND", "MINUTE", "HOUR", "DAY", "WEEK", "MONTH", "YEAR",
                 "DECADE", "CENTURY", "MILLENNIUM"];
    var dateTime = {EPOCH: -1, ERA: -2};
    units.forEach(function (name, i) { dateTime[name] = i; });
    function unitName(value) {
        if (typeof value !== "number" || units[value] === undefined)
            throw new Error("not a unit of Timeline.DateTime: " + value);
        return units[value];
    }
    window.Timeline = {
        DateTime: dateTime,
        DefaultEventSource: function () {
            record("DefaultEventSource");
            this.loadXML = function (xml, url) { record("eventSource.loadXML " + url); };
        },
        ClassicTheme: {
            create: function () {
                record("ClassicTheme.create");
                return {event: {bubble: {titleStyler: function (elmt) {}}}};
            }
        },
        createBandInfo: function (params) {
            if (!params.eventSource) throw new Error("a band without an event source");
            if (!params.theme || typeof params.theme.event.bubble.titleStyler !== "function")
                throw new Error("a band without a theme");
            record("createBandInfo " + unitName(params.intervalUnit) + " " + params.date + " " +
                   params.width + " " + params.intervalPixels);
            return {params: params};
        },
        create: function (element, bands) {
            if (!element) throw new Error("no element for the widget");
            record("create " + element.id + " " + bands.length + " syncWith=" + bands[1].syncWith +
                   " highlight=" + bands[1].highlight);
            return {layout: function () { record("layout"); }};
        },
        loadXML: function (url, done) {
            record("loadXML " + url);
            done({}, url);
        }
    };
})();
