#pragma once

#include "platform/reporting/reportlayout.h"
#include "platform/reporting/reportpages.h"
#include "platform/reporting/reporttemplate.h"

#include <QObject>
#include <functional>
#include <memory>

namespace zarn {

// The report engine's report object: a template bound to a dataset. It lays
// the report out into pages, letting window messages be handled while it
// runs; its preview and printing windows are the report windows' (see
// platform/reportwindows/reportviewer.h).
class ReportRun : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportRun)

public:
    ReportRun(std::shared_ptr<const ReportTemplate> layout, std::unique_ptr<ReportDataSource> source,
              QObject *owner);
    ~ReportRun() override;

    const ReportTemplate &layout() const { return *m_layout; }
    std::shared_ptr<const ReportTemplate> layoutPointer() const { return m_layout; }
    bool isRunning() const { return m_running; }

    // One layout run into `pages`; false when cancelled. Window messages are
    // handled while it runs unless `handleMessages` is false (a run without
    // windows, such as the command-line report). Pages `pageWanted` refuses
    // are laid out without working out their texts.
    bool layoutInto(ReportPages &pages, const std::function<void(int page)> &pageCompleted,
                    const std::function<void(int percent)> &progress, const std::function<bool()> &cancelled,
                    bool handleMessages = true, const std::function<bool(int page)> &pageWanted = {});

private:
    std::shared_ptr<const ReportTemplate> m_layout;
    std::unique_ptr<ReportDataSource> m_source;
    bool m_running = false;
};

} // namespace zarn
