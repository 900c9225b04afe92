# make run   set up, build and start the launcher
# make test  set up, build and run every test
# make lint  the format check, the structure test, the scripts (shellcheck, pyflakes3), the
#            interface (svelte-check over checked JS with warnings as errors, oxlint) and
#            clang-tidy on the changed files
# make package  the .deb and .rpm packages, from the optimised build, into $(BUILD)/packages
# make install  the program, its resources, menu entry and icons under PREFIX (DESTDIR honoured)
# The program a player runs is optimised (BUILD); the tests get a build of
# their own (TEST_BUILD), unoptimised with line tables, which compiles in about
# a third of the time. CI adds the sanitizers to it. The tests also build the
# player's program once more, configured as `make run` configures it with only
# a test key for updates, in PACKAGE_BUILD, and package it.
BUILD ?= build
TEST_BUILD ?= build-test
PACKAGE_BUILD ?= build-package
# The player's build, without the tests: `make run` and `make package` build
# only the launcher and what goes beside it.
RELEASE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
SANITIZE ?= $(if $(CI),address$(comma)undefined,)
comma := ,
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup configure configure-test build build-test run install uninstall package test test-cpp test-ui test-window test-package ui \
  lint clean format

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) $(RELEASE_FLAGS)

configure-test:
	bash scripts/setup.sh --test
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANEL_TEST_BUILD=ON \
	  -DCORVANEL_SANITIZE="$(SANITIZE)"

# The interface, built into $(TEST_BUILD)/ui-dist: the interface's browser
# tests serve it (each program embeds its own build's).
ui: configure-test
	cmake --build $(TEST_BUILD) --target corvanel_ui

# The program and, beside it, its notices and client jars.
build: configure
	cmake --build $(BUILD) -j $(JOBS) --target corvanel_resources

build-test: configure-test
	cmake --build $(TEST_BUILD) -j $(JOBS)

run: build
	$(BUILD)/shell/corvanel

# The program's tree under PREFIX; DESTDIR, when set, goes before it.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target corvanel_installable
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# What the last `make install` copied.
uninstall:
	xargs -r -d '\n' rm -f -- <$(BUILD)/install_manifest.txt

package: configure
	bash scripts/setup.sh --package
	cmake --build $(BUILD) -j $(JOBS) --target corvanel_installable
	cd $(BUILD) && cpack

test-cpp: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-ui: ui
	cd ui && npm test && CORVANEL_UI_DIST="$(abspath $(TEST_BUILD))/ui-dist" npm run test:browser

test-window: build-test
	bash tests/window/run.sh $(TEST_BUILD)

test-package:
	bash scripts/setup.sh --test
	RELEASE_FLAGS="$(RELEASE_FLAGS)" bash tests/package/run.sh $(PACKAGE_BUILD) $(JOBS)

test: ui
	RELEASE_FLAGS="$(RELEASE_FLAGS)" PACKAGE_BUILD=$(PACKAGE_BUILD) bash scripts/run_tests.sh $(TEST_BUILD) $(JOBS)

# The structure test must exist: a label that selects no test fails.
lint: build-test
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
	cd $(TEST_BUILD) && ctest -L structure --no-tests=error --output-on-failure
	git ls-files 'scripts/*.sh' 'bench/*.sh' 'tests/*.sh' | xargs shellcheck -x --source-path=SCRIPTDIR
	git ls-files '*.py' | xargs pyflakes3
	cd ui && npm run lint
	JOBS=$(JOBS) bash scripts/tidy_changed.sh $(TEST_BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PACKAGE_BUILD)
