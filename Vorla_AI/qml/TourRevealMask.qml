import QtQuick

// The soft circle the tour's backdrop shows through: a black disc of `diameter` blurred by
// `blur`. It is painted once per size as a radial gradient (the blurred edge of a disc falls
// off like a smoothstep across twice the blur radius) and then only scaled, so no blur runs
// while it grows.
Canvas {
    id: mask

    property real diameter: 100
    property real blur: 120

    width: diameter + 2 * blur
    height: width
    renderTarget: Canvas.Image
    renderStrategy: Canvas.Immediate

    onDiameterChanged: requestPaint()
    onBlurChanged: requestPaint()

    onPaint: {
        const context = getContext("2d");
        context.reset();
        const c = width / 2;
        const outer = c;
        const gradient = context.createRadialGradient(c, c, 0, c, c, outer);
        const inner = Math.max(diameter / 2 - blur, 0);
        gradient.addColorStop(0, "rgba(0,0,0,1)");
        const steps = 8;
        for (let i = 0; i <= steps; ++i) {
            const r = inner + (outer - inner) * i / steps;
            const e = i / steps;
            const alpha = 1 - e * e * (3 - 2 * e);
            gradient.addColorStop(Math.min(r / outer, 1), "rgba(0,0,0," + alpha.toFixed(4) + ")");
        }
        context.fillStyle = gradient;
        context.fillRect(0, 0, width, height);
    }
}
