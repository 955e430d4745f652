#pragma once
// TipWindow: a modal text with OK and Cancel. Callers go on only when exec() gives Accepted.
// Cancel is the default button: every caller asks before deleting or saving, or only informs.

#include "ui_tips.h"

#include <QDialog>

namespace tavlin {

class TipWindow : public QDialog, public Ui_Dialog_Tip {
    Q_OBJECT

public:
    TipWindow();

    // 1 after OK, 0 after Cancel; callers read exec()'s result instead.
    int flag = 0;

    void InitBase(int flag, const QString& text);

public slots:
    void btnOK();
    void btnCancel();

private:
    void fitText();
};

} // namespace tavlin
