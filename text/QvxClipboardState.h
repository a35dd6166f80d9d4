#pragma once

#include "loader/QvxState.h"

// The text clipboard that every loader keeps (state id 24): what text fields of all its
// movies cut, copy and paste. It holds nothing yet; the text editor fills it in.
class QvxClipboardState : public QvxState
{
public:
    QvxClipboardState() : QvxState(kQvxStateClipboard) {}

protected:
    ~QvxClipboardState() override = default;
};
