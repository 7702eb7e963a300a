#pragma once
// Where a piece of work stands, for the line that reports its failure. A
// TStepContext names its area ("ScanInventory") and follows the steps of the
// work ("building client list", ...). While it stands, every exception of ours
// raised on the same thread takes the steps under way into its context
// (vk::Exception::Context), so a failure that travels through several levels
// still says where it began without each level catching, noting and raising
// again. The guards of one thread nest: each names the step of its own level.

#include <QString>

namespace vk {

class TStepContext {
public:
    explicit TStepContext(QString AArea, QString AFirstStep = {});
    ~TStepContext();
    TStepContext(const TStepContext&) = delete;
    TStepContext& operator=(const TStepContext&) = delete;

    // The step now under way.
    void Step(QString AText) { FStep = std::move(AText); }
    const QString& Current() const { return FStep; }
    // "<area> while <step>", or the area alone before the first step.
    QString Where() const;

private:
    friend QString CurrentStepContext();

    QString FArea;
    QString FStep;
    TStepContext* FOuter;  // the guard this one stands in, on this thread
};

// The steps under way on this thread, outermost first, separated by " / ";
// empty when no guard stands.
QString CurrentStepContext();

}  // namespace vk
