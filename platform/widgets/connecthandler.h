#pragma once

#include "platform/db/errorhandler.h"

#include <QObject>
#include <exception>
#include <tuple>
#include <utility>

namespace zarn {

// Runs `body` where Qt calls the program (a virtual Qt calls, an event
// handler, an event filter): Qt does not carry exceptions, so an error
// `body` raises is shown here by the application's default error handler.
// False when `body` was abandoned by an error.
template<typename Body>
bool guarded(Body &&body)
{
    try {
        body();
        return true;
    } catch (const std::exception &error) {
        showError(error);
        return false;
    }
}

namespace detail {

// The parameters a handler takes, so that its wrapper takes the same ones
// and Qt passes it as many of the signal's arguments as the handler wants.
template<typename Callable>
struct HandlerParameters : HandlerParameters<decltype(&Callable::operator())>
{
};
template<typename Result, typename Class, typename... Parameters>
struct HandlerParameters<Result (Class::*)(Parameters...)>
{
    using Types = std::tuple<Parameters...>;
};
template<typename Result, typename Class, typename... Parameters>
struct HandlerParameters<Result (Class::*)(Parameters...) const>
{
    using Types = std::tuple<Parameters...>;
};

template<typename Call, typename... Parameters>
auto guardedHandler(Call call, std::tuple<Parameters...> *)
{
    return [call = std::move(call)](Parameters... arguments) mutable {
        guarded([&] { call(std::forward<Parameters>(arguments)...); });
    };
}

} // namespace detail

// Connects `signal` to an event handler that may raise. Qt does not carry
// exceptions through signal delivery, so the handler's error is caught here,
// at the slot boundary, and shown by the application's default error
// handler; the event is abandoned and the user goes on, as after an error
// at the top of any other event. `handler` is a member function of
// `receiver` or a callable that `receiver` is the context of.
template<typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectHandler(const Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        using Types = typename detail::HandlerParameters<Handler>::Types;
        auto call = [receiver, handler](auto &&...arguments) {
            (receiver->*handler)(std::forward<decltype(arguments)>(arguments)...);
        };
        return QObject::connect(sender, signal, receiver,
                                detail::guardedHandler(std::move(call), static_cast<Types *>(nullptr)));
    } else {
        using Types = typename detail::HandlerParameters<Handler>::Types;
        return QObject::connect(sender, signal, receiver,
                                detail::guardedHandler(std::move(handler), static_cast<Types *>(nullptr)));
    }
}

} // namespace zarn
