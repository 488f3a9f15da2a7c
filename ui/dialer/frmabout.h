// The about box: title, version, copyright and a link to the maker's page.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmAbout;
}

namespace pipirun {

class LabelTextColour;

class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget *parent = nullptr);
    ~frmAbout() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class LinkLook { Hot, Idle, Unchanged };

    LinkLook lookOnMouseMove(const QObject *watched) const;
    bool isLink(const QObject *watched) const;
    void showLinkLook(LinkLook look);
    void openOrCopyAddress(Qt::MouseButton button);

    std::unique_ptr<Ui::frmAbout> ui;
    pipirun::LabelTextColour *linkColour_;
};

} // namespace pipirun
