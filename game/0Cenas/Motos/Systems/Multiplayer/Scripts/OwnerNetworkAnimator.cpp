/*
 * Registers OwnerNetworkAnimator; its owner-side authority is set in the header.
 */
#include "OwnerNetworkAnimator.h"

ENGINE_COMPONENT(OwnerNetworkAnimator);
