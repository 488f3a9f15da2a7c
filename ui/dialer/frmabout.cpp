#include "frmabout.h"

#include "appversion.h"
#include "captions.h"
#include "pngimages.h"
#include "readablecolour.h"
#include "textfitting.h"
#include "ui_frmabout.h"
#include "windowservices.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace pipirun {

namespace {

constexpr QColor kHotLinkColor { 0, 0, 255 };
constexpr QColor kIdleLinkColor { 0, 0, 0 };
constexpr QColor kDescriptionColor { 0, 0, 0 };

} // namespace

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, pipirun::kDialogWindowFlags)
    , ui(std::make_unique<Ui::frmAbout>())
{
    ui->setupUi(this);
    linkColour_ = new pipirun::LabelTextColour(ui->Label1, kIdleLinkColor);
    new pipirun::LabelTextColour(ui->lblDescription, kDescriptionColor);
    setFixedSize(size());
    ui->picIcon->setPixmap(pipirun::pngPixmap(QStringLiteral(":/icons/pipirun-32.png")));
    ui->Image1->setPixmap(pipirun::pngPixmap(QStringLiteral(":/images/banner.png")));
    ui->Label1->setText(QString::fromUtf8(pipirun::kMakerAddress));
    showLinkLook(LinkLook::Idle);

    setWindowTitle(QLatin1String(pipirun::kApplicationTitle) + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
    ui->lblVersion->setText(pipirun::versionCaption());
    ui->lblTitle->setText(QLatin1String(pipirun::kApplicationTitle));
    ui->lblDescription->setText(QString::fromUtf8(pipirun::kCopyrightLine));
    pipirun::fitTexts(this);

    for (QWidget *watched : std::initializer_list<QWidget *> {
             this, ui->Frame1, ui->lblTitle, ui->lblVersion, ui->picIcon, ui->cmdOK, ui->Image1,
             ui->Label1, ui->lblDescription }) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }
}

frmAbout::~frmAbout() = default;

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        showLinkLook(lookOnMouseMove(watched));
        // Taken here, so that a move over a control does not also reach its
        // parent and reset the look.
        return watched != this && watched != ui->cmdOK;
    case QEvent::MouseButtonRelease:
        if (isLink(watched)) {
            openOrCopyAddress(static_cast<QMouseEvent *>(event)->button());
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

frmAbout::LinkLook frmAbout::lookOnMouseMove(const QObject *watched) const
{
    if (isLink(watched)) {
        return LinkLook::Hot;
    }
    if (watched == ui->lblTitle || watched == ui->picIcon) {
        return LinkLook::Unchanged;
    }
    return LinkLook::Idle;
}

bool frmAbout::isLink(const QObject *watched) const
{
    return watched == ui->Image1 || watched == ui->Label1;
}

void frmAbout::showLinkLook(LinkLook look)
{
    if (look == LinkLook::Unchanged) {
        return;
    }
    const bool hot = look == LinkLook::Hot;
    QFont font = ui->Label1->font();
    font.setUnderline(hot);
    ui->Label1->setFont(font);
    linkColour_->setWanted(hot ? kHotLinkColor : kIdleLinkColor);
}

void frmAbout::openOrCopyAddress(Qt::MouseButton button)
{
    const QString address = ui->Label1->text();
    if (button == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl(address));
    } else {
        QApplication::clipboard()->setText(address);
    }
}

} // namespace pipirun
