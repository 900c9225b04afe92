# make run   set up, build and start the launcher
# make test  set up, build and run every test
# make lint  the format check, the structure test and clang-tidy on the changed files
# The program a player runs is optimised (BUILD); the tests get a build of
# their own (TEST_BUILD), unoptimised with line tables, which compiles in about
# a third of the time. CI adds the sanitizers to it.
BUILD ?= build
TEST_BUILD ?= build-test
SANITIZE ?= $(if $(CI),address$(comma)undefined,)
comma := ,
JOBS ?= $(shell nproc)

.PHONY: setup configure configure-test build build-test run test test-cpp test-ui test-window ui lint clean format

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure-test: setup
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANEL_TEST_BUILD=ON \
	  -DCORVANEL_SANITIZE="$(SANITIZE)"

# The interface, built into $(TEST_BUILD)/ui-dist: the interface's browser
# tests serve it (each program embeds its own build's).
ui: configure-test
	cmake --build $(TEST_BUILD) --target corvanel_ui

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-test: configure-test
	cmake --build $(TEST_BUILD) -j $(JOBS)

run: build
	$(BUILD)/shell/corvanel

test-cpp: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-ui: ui
	cd ui && npm test && CORVANEL_UI_DIST="$(abspath $(TEST_BUILD))/ui-dist" npm run test:browser

test-window: build-test
	bash tests/window/run.sh $(TEST_BUILD)

test: ui
	bash scripts/run_tests.sh $(TEST_BUILD) $(JOBS)

# The structure test must exist: a label that selects no test fails.
lint: build-test
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
	cd $(TEST_BUILD) && ctest -L structure --no-tests=error --output-on-failure
	JOBS=$(JOBS) bash scripts/tidy_changed.sh $(TEST_BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
