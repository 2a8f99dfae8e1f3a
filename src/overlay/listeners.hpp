// How pixla and its test kit write Wayland listeners: designated
// initialisers that name every event of the version bound, with `ignore` for
// the events of no use. libwayland calls every event's function, so none of
// those may be left out; newer libwayland adds members for events that the
// versions bound never send, and those stay null.
#pragma once

// Does nothing with an event, whatever its arguments.
template <typename... Args>
void ignore(void*, Args...)
{
}
