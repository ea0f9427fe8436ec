// Plasma 5's wallpaper root is any item; the scene is the program's, drawn from the frames it hands over.
import QtQuick 2.15
import QtQuick.Window 2.15
import app.vistamere.live 1.0

LiveFrame {
    anchors.fill: parent
    screenX: Screen.virtualX
    screenY: Screen.virtualY
}
