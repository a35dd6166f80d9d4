/*
 * Answers each message operation with false, meaning not handled, so that a derived handler
 * overrides just the operations for the kinds it takes.
 */
#include "profiler/QvxKlyMsgHandler.h"

bool QvxKlyMsgHandler::OnSwdFile(QvxKlySwdFileMsg*) { return false; }
bool QvxKlyMsgHandler::OnSwdRequest(QvxKlySwdRequestMsg*) { return false; }
bool QvxKlyMsgHandler::OnSourceFile(QvxKlySourceFileMsg*) { return false; }
bool QvxKlyMsgHandler::OnSourceRequest(QvxKlySourceRequestMsg*) { return false; }
bool QvxKlyMsgHandler::OnFrameData(QvxKlyFrameDataMsg*) { return false; }
bool QvxKlyMsgHandler::OnCurrentState(QvxKlyCurrentStateMsg*) { return false; }
bool QvxKlyMsgHandler::OnLog(QvxKlyLogMsg*) { return false; }
bool QvxKlyMsgHandler::OnAppControl(QvxKlyAppControlMsg*) { return false; }
bool QvxKlyMsgHandler::OnAnnounce(QvxKlyAnnounceMsg*) { return false; }
bool QvxKlyMsgHandler::OnImageRequest(QvxKlyImageRequestMsg*) { return false; }
bool QvxKlyMsgHandler::OnImageData(QvxKlyImageDataMsg*) { return false; }
bool QvxKlyMsgHandler::OnFontRequest(QvxKlyFontRequestMsg*) { return false; }
bool QvxKlyMsgHandler::OnFontData(QvxKlyFontDataMsg*) { return false; }
// Unlike the message operations this defaults to true, so a handler whose connection must not
// start the socket library has to override it.
bool QvxKlyMsgHandler::NeedsSocketStartup() { return true; }
