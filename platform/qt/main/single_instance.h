// One running copy per desktop session: the first start owns a well-known
// name on the session bus; a later start asks it to show itself and ends.
#pragma once

namespace layer::qt {

enum class InstanceRole {
    First,  // this process owns the name and answers later starts
    Raised,  // another copy runs and was asked to show itself: end now
    Unguarded,  // no session bus (or the name could not be had): run alone
};

// Needs the QApplication. name is a D-Bus well-known name.
InstanceRole ClaimSingleInstance(const char* name);

}  // namespace layer::qt
