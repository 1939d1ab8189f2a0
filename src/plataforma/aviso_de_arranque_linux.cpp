/*
 * The Linux form shows nothing and drops the text.
 */
#include "aviso_de_arranque.h"

namespace moltrex {

void avisarFalloDeArranque(const std::string&) {}

}  // namespace moltrex
