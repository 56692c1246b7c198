// The utility parses a port's definition string ("COM1:9600,n,8,1") itself, the same way on
// every host (cpl/host/com_definition.h). These checks hold that parser against the platform's
// own, BuildCommDCBA, over a table of definitions.
#pragma once

namespace applet_test {

void CheckCommDefinitions();

}  // namespace applet_test
