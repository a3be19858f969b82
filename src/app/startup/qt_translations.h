#pragma once

namespace mirabex::app {

// The window is Chinese whatever the system's language: Qt's own dialogs and buttons (file dialogs,
// "确定", "取消") take Qt's Chinese translations. False when they are not installed; the dialogs
// then stay in Qt's English.
bool useChineseQtTranslations();

}  // namespace mirabex::app
