// Callback objects that the broker, the workers and completion handlers run.

#pragma once

#include <tuple>
#include <utility>

namespace zmqrpc
{
/** Something to run later. A one-shot closure deletes itself after running; a permanent one stays
    for its owner to delete.
*/
class closure
{
public:
    virtual ~closure() = default;
    virtual void run() = 0;
};

namespace internal
{
/** Runs a member operation with bound arguments; the numbered names below fix the argument count. */
template <typename Class, typename... Args> class method_closure : public closure
{
public:
    using method_type = void (Class::*)(Args...);

    method_closure(Class* object, method_type method, bool self_deleting, Args... args)
        : object_(object)
        , method_(method)
        , self_deleting_(self_deleting)
        , args_(std::move(args)...)
    {
    }

    void run() override
    {
        // Copy what the call needs: a one-shot closure is gone once it has run.
        const bool self_deleting = self_deleting_;
        Class* object = object_;
        const method_type method = method_;
        std::apply([object, method](Args&... args) { (object->*method)(args...); }, args_);
        if (self_deleting)
            delete this;
    }

private:
    Class* object_;
    method_type method_;
    bool self_deleting_;
    std::tuple<Args...> args_;
};

template <typename Class, typename A1> using method_closure_1 = method_closure<Class, A1>;
template <typename Class, typename A1, typename A2> using method_closure_2 = method_closure<Class, A1, A2>;

/** Runs a free function with bound arguments; the numbered names below fix the argument count. */
template <typename... Args> class function_closure : public closure
{
public:
    using function_type = void (*)(Args...);

    function_closure(function_type function, bool self_deleting, Args... args)
        : function_(function)
        , self_deleting_(self_deleting)
        , args_(std::move(args)...)
    {
    }

    void run() override
    {
        const bool self_deleting = self_deleting_;
        std::apply(function_, args_);
        if (self_deleting)
            delete this;
    }

private:
    function_type function_;
    bool self_deleting_;
    std::tuple<Args...> args_;
};

template <typename A1> using function_closure_1 = function_closure<A1>;
template <typename A1, typename A2, typename A3> using function_closure_3 = function_closure<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4>
using function_closure_4 = function_closure<A1, A2, A3, A4>;
template <typename A1, typename A2, typename A3, typename A4, typename A5>
using function_closure_5 = function_closure<A1, A2, A3, A4, A5>;
} // namespace internal

/** A one-shot closure of a free function: it deletes itself after running. */
template <typename... Args> closure* new_callback(void (*function)(Args...), Args... args)
{
    return new internal::function_closure<Args...>(function, true, std::move(args)...);
}

/** A closure of a free function that stays for its owner to delete. */
template <typename... Args> closure* new_permanent_callback(void (*function)(Args...), Args... args)
{
    return new internal::function_closure<Args...>(function, false, std::move(args)...);
}
} // namespace zmqrpc
