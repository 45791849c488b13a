// The main of the test programs that link the file layer: the services go
// in first, as in the program, and a test that takes them out puts them back.
#include <gtest/gtest.h>

#include "kel/app/services.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    installKelServices();
    return RUN_ALL_TESTS();
}
