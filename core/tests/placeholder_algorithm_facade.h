// The placeholder of the algorithm facade for tests of other modules: the
// real facade's command rule over two scripted presenters named
// "CVKRPresenter" and "CTQVPresenter", journalled as
// "CAlgorithmModuleFacade". The shell's tests install it in place of the
// real module (tqvtest::ShellRunner does so by default).
#pragma once

#include <tqv/framework.h>

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderAlgorithmFacade();

}  // namespace hu::placeholder
