#pragma once
// Exceptions of the connector. Every exception the programs raise derives from
// vk::Exception, which carries a message text; EVkException frames its message
// as a readable error report.

#include <QString>

#include <exception>
#include <string>

namespace vk {

class Exception : public std::exception {
public:
    explicit Exception(QString AMessage = {});

    // The message as it is reported (a subclass may frame it).
    virtual QString Message() const;
    const char* what() const noexcept override;
    // Where the work stood when this was raised: the steps under way on the
    // raising thread (vk::CurrentStepContext); empty outside any.
    const QString& Context() const { return FContext; }

private:
    QString FMessage;
    QString FContext;
    mutable std::string FWhat;  // UTF-8 copy of Message(), made on first use

protected:
    const QString& RawMessage() const { return FMessage; }
};

// The class name of an exception as a person reads it, e.g. "EVkException".
QString ExceptionClassName(const std::exception& AError);
// The message of any exception: Message() of ours, what() of others.
QString ExceptionMessage(const std::exception& AError);
// Context() of ours; empty for others.
QString ExceptionContext(const std::exception& AError);

// An error report: heading, rule, explanation, the message and a closing line,
// separated by single carriage returns. Subclasses change the wording by
// overriding the four texts; the layout stays.
class EVkException : public Exception {
public:
    explicit EVkException(const QString& AMessage);

    QString Message() const override;

    virtual QString TypeMessage() const;
    virtual QString TitleMessage() const;
    virtual QString BodyMessage() const;
    virtual QString EndMessage() const;
};

}  // namespace vk
