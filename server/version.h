// The release of this build: the project's VERSION, and "(git DESCRIPTION)" when it was built
// from a git checkout.
#pragma once

const char* vndVersionText();
