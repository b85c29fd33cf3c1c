import QtQuick
import Vorla 1.0

// A filled circle with a check in it: a light-glass button label check on its button fill.
Canvas {
    implicitWidth: 16
    implicitHeight: 16
    width: implicitWidth
    height: implicitHeight

    onPaint: {
        const context = getContext("2d");
        context.reset();
        context.fillStyle = Style.lightGlass.buttonFill.toString();
        context.beginPath();
        context.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
        context.fill();
        context.strokeStyle = Style.lightGlass.buttonLabel.toString();
        context.lineWidth = 1.8;
        context.lineCap = "round";
        context.lineJoin = "round";
        context.beginPath();
        context.moveTo(width * 0.28, height * 0.52);
        context.lineTo(width * 0.44, height * 0.68);
        context.lineTo(width * 0.72, height * 0.34);
        context.stroke();
    }
}
