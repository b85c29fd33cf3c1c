import QtQuick

// A filled circle with a check in it: white check on #12161C.
Canvas {
    implicitWidth: 16
    implicitHeight: 16
    width: implicitWidth
    height: implicitHeight

    onPaint: {
        const context = getContext("2d");
        context.reset();
        context.fillStyle = "#12161C";
        context.beginPath();
        context.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
        context.fill();
        context.strokeStyle = "#FFFFFF";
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
