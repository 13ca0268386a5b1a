// libporttime.so.0 of the test double: forwards to the clock inside the
// fake libportmidi.so.0, so that a program using either sees one clock.
// Resolved at run time, which lets the fake libportmidi depend on this
// library being built without a cycle.
#include <dlfcn.h>

#include <porttime.h>

namespace
{

void* Resolve(const char* name)
{
    // The fake libportmidi.so.0 is already loaded when a program links it;
    // otherwise it is found beside this library (RUNPATH $ORIGIN).
    static void* library = dlopen("libportmidi.so.0", RTLD_NOW | RTLD_GLOBAL);
    return library ? dlsym(library, name) : nullptr;
}

template <typename Fn>
Fn Get(const char* name)
{
    return reinterpret_cast<Fn>(Resolve(name));
}

}  // namespace

extern "C"
{
    PtError Pt_Start(int resolution, PtCallback* callback, void* userData)
    {
        static auto fn = Get<PtError (*)(int, PtCallback*, void*)>("fakepm_pt_start");
        return fn ? fn(resolution, callback, userData) : ptHostError;
    }

    PtError Pt_Stop(void)
    {
        static auto fn = Get<PtError (*)()>("fakepm_pt_stop");
        return fn ? fn() : ptHostError;
    }

    int Pt_Started(void)
    {
        static auto fn = Get<int (*)()>("fakepm_pt_started");
        return fn ? fn() : 0;
    }

    PtTimestamp Pt_Time(void)
    {
        static auto fn = Get<PtTimestamp (*)()>("fakepm_pt_time");
        return fn ? fn() : 0;
    }

    void Pt_Sleep(int32_t duration)
    {
        static auto fn = Get<void (*)(int32_t)>("fakepm_pt_sleep");
        if (fn)
            fn(duration);
    }

}  // extern "C"
