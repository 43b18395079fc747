#include "ui/About.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "tessary_version.h"
#include "ui/Controls.h"
#include "ui/Glyphs.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    constexpr int kLabelHeight = 13;
    setObjectName("AboutBox");
    setWindowTitle("About");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setFixedSize(298, 209);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setGeometry(8, 8, 281, 161);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* programIcon = new QLabel(panel);
    programIcon->setObjectName("ProgramIcon");
    programIcon->setGeometry(8, 8, 81, 57);
    programIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    programIcon->setPixmap(glyphs::AboutPicture());

    AddLabel(panel, "ProductName", "TESSARY", 90, 16, kLabelHeight);
    AddLabel(panel, "Version", "Version " TESSARY_VERSION, 91, 40, kLabelHeight);
    AddLabel(panel, "Copyright", "Copyright (c) 2026 The Tessary authors", 8, 80, kLabelHeight);
    AddLabel(panel, "EMail", "E-mail: tessary@example.org", 8, 96, kLabelHeight);
    AddLabel(panel, "Comments", "Comments:", 8, 123, kLabelHeight)->setWordWrap(true);
    AddLabel(panel, "Label1", "This is test version.", 8, 139, kLabelHeight);

    auto* okButton = new QPushButton("OK", this);
    okButton->setObjectName("OKButton");
    okButton->setGeometry(118, 178, 65, 26);
    okButton->setDefault(true);
    okButton->setFocus();
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    setFocusProxy(okButton);
    // A box that cannot be minimised: openbox ignores the Motif hints' missing
    // minimise function (and Qt::Tool's utility type) but offers no minimise for
    // a toolbar. Other window managers read the dialog type that follows it. The
    // type is written to the native window, so that must exist first.
    winId();
    setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // There is no cancel button, so Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::hideEvent(QHideEvent* event) {
    // Opening again where it was when it closed, not centred anew.
    move(pos());
    QDialog::hideEvent(event);
}
