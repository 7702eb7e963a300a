#include "uVkStepContext.h"

#include <QStringList>

namespace vk {

namespace {
// The innermost guard of this thread; each guard links to the one it stands in.
thread_local TStepContext* t_Innermost = nullptr;
}  // namespace

TStepContext::TStepContext(QString AArea, QString AFirstStep)
    : FArea(std::move(AArea)), FStep(std::move(AFirstStep)), FOuter(t_Innermost)
{
    t_Innermost = this;
}

TStepContext::~TStepContext() { t_Innermost = FOuter; }

QString TStepContext::Where() const { return FStep.isEmpty() ? FArea : FArea + QStringLiteral(" while ") + FStep; }

QString CurrentStepContext()
{
    QStringList levels;
    for (const TStepContext* guard = t_Innermost; guard; guard = guard->FOuter)
        levels.prepend(guard->Where());
    return levels.join(QStringLiteral(" / "));
}

}  // namespace vk
