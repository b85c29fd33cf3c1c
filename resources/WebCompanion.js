// The companion of the chat page. It runs in the application's own script world of the
// page's main frame, beside qwebchannel.js, and shares only the DOM with the page:
//   - the program calls window.vorlaCompanion.configure(settings), openControl(name) and
//     dismissOverlay() in this world;
//   - the page hears them as DOM events on document: "vorla:configure" (detail: the settings
//     as JSON text), "vorla:open-control" (detail: the control's name) and
//     "vorla:dismiss-overlay"; it calls preventDefault() on the last two when it acted;
//   - the page reports with a "vorla:report" event whose detail is JSON text of an object
//     with "browserAvailable" (boolean) and/or "theme" (string); the companion posts those
//     two keys to the program through the channel object "vorlaCompanion".
(function (appOrigin) {
    "use strict";

    if (window.vorlaCompanion)
        return;
    // Only the service's own pages get the companion.
    if (window.location.origin !== new URL(appOrigin).origin)
        return;

    let bridge = null;
    const waiting = [];

    function post(message) {
        if (bridge)
            bridge.post(message);
        else
            waiting.push(message);
    }

    if (typeof QWebChannel === "function" && typeof qt === "object" && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.vorlaCompanion || null;
            if (bridge)
                waiting.splice(0).forEach(function (message) { bridge.post(message); });
        });
    }

    function announce(name, detail) {
        const event = new CustomEvent(name, { detail: detail, cancelable: true });
        return !document.dispatchEvent(event);
    }

    window.vorlaCompanion = Object.freeze({
        configure: function (settings) {
            const root = document.documentElement;
            if (root && settings && typeof settings.theme === "string")
                root.dataset.vorlaTheme = settings.theme;
            if (root && settings && typeof settings.size === "string")
                root.dataset.vorlaSize = settings.size;
            announce("vorla:configure", JSON.stringify(settings));
        },
        openControl: function (control) {
            return announce("vorla:open-control", String(control));
        },
        dismissOverlay: function () {
            return announce("vorla:dismiss-overlay", "");
        },
    });

    document.addEventListener("vorla:report", function (event) {
        if (typeof event.detail !== "string")
            return;
        let report;
        try {
            report = JSON.parse(event.detail);
        } catch (error) {
            return;
        }
        if (report === null || typeof report !== "object" || Array.isArray(report))
            return;
        const message = {};
        if (typeof report.browserAvailable === "boolean")
            message.browserAvailable = report.browserAvailable;
        if (typeof report.theme === "string")
            message.theme = report.theme;
        if (Object.keys(message).length > 0)
            post(message);
    });
})(__VORLA_APP_ORIGIN__);
