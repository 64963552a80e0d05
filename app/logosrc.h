#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class Tlogo;
}

namespace zarn {

// The splash screen: the picture alone, without caption or frame, centred,
// on the screen while the ledger is fetched.
class Tlogo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tlogo)

public:
    explicit Tlogo(QWidget *parent = nullptr);
    ~Tlogo() override;

    // Shows the window in front and paints its picture before returning.
    // Under a window manager the window becomes visible some time after it
    // is shown: this waits (up to two seconds) until it is exposed, handling
    // no user input meanwhile, so that the picture is painted on the screen
    // and not into a window nobody sees yet.
    void showPainted();

private:
    std::unique_ptr<Ui::Tlogo> ui;
};

} // namespace zarn
