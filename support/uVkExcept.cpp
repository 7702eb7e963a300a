#include "uVkExcept.h"

#include "uVkStepContext.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vk {

Exception::Exception(QString AMessage) : FMessage(std::move(AMessage)), FContext(CurrentStepContext()) {}

QString Exception::Message() const { return FMessage; }

const char* Exception::what() const noexcept
{
    try {
        if (FWhat.empty())
            FWhat = Message().toStdString();
        return FWhat.c_str();
    } catch (...) {
        return "exception";
    }
}

QString ExceptionClassName(const std::exception& AError)
{
    const char* mangled = typeid(AError).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Our own classes are reported by their short name, as they are known in the logs.
    if (dynamic_cast<const Exception*>(&AError) && name.contains(QLatin1String("::")))
        name = name.mid(name.lastIndexOf(QLatin1String("::")) + 2);
    return name;
}

QString ExceptionMessage(const std::exception& AError)
{
    if (const auto* own = dynamic_cast<const Exception*>(&AError))
        return own->Message();
    return QString::fromUtf8(AError.what());
}

EVkException::EVkException(const QString& AMessage) : Exception(AMessage) {}

// The report is built when it is first asked for rather than in the
// constructor, so that a subclass's texts take part in it.
QString EVkException::Message() const
{
    const QChar cr(u'\r');
    const QString msg = RawMessage().isEmpty() ? QStringLiteral("(no message)") : RawMessage();
    return TypeMessage() + QStringLiteral(": ") + TitleMessage() + cr + QString(71, QLatin1Char('-')) + cr +
           BodyMessage() + cr + cr + msg + cr + cr + EndMessage();
}

QString EVkException::TypeMessage() const { return QStringLiteral("INTERNAL ERROR"); }
QString EVkException::TitleMessage() const { return QStringLiteral("A serious internal error has occurred"); }
QString EVkException::BodyMessage() const { return QStringLiteral("The generated error message follows:"); }
QString EVkException::EndMessage() const { return QStringLiteral("Contact NRV Software tech support"); }

QString ExceptionContext(const std::exception& AError)
{
    const auto* own = dynamic_cast<const Exception*>(&AError);
    return own ? own->Context() : QString();
}

}  // namespace vk
